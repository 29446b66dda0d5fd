/*
 * Forks and executes the built program with its standard streams wired to pipes, files, a
 * pseudo-terminal or nothing, and gathers its output and status. run_tool does a whole run in one
 * call; start_tool hands the parent's descriptors to the test, which ends with finish_tool. Both
 * ways end in pump, which feeds input, drains output and reaps the child. Both starters set
 * SIGPIPE to ignored for the whole test process, so writing to a child that has gone returns an
 * error instead of killing the test.
 */
#include "run_tool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/quelmorn-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

std::string read_file(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

void write_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  size_t done = 0;
  // write may take fewer bytes than asked, so each pass resumes at done. Empty bytes skip the loop
  // and leave an empty file, which in_kind::empty_file relies on.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("short write to " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs in the forked child and does not return. Status 126 means cwd could not be entered, 127
// that execv failed. _exit keeps the child from running the test's exit handlers or flushing stdio
// buffers copied by fork.
static void exec_child(const std::vector<std::string>& args, const std::string& cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  std::string prog = QUELMORN_BINARY;
  argv.push_back(prog.data());
  // execv takes non-const char pointers, so argv points into this copy, which must not change once
  // the pointers are taken.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An ignored signal stays ignored across exec, so the starters' SIG_IGN would otherwise reach
  // the tool.
  signal(SIGPIPE, SIG_DFL);
  execv(prog.c_str(), argv.data());
  _exit(127);
}

// Gives the exit code as it is, or 128 plus the signal number: a child killed by SIGKILL (9) gives
// 137. A wait interrupted by a signal is repeated.
static int wait_status(int pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

static void raw_mode(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// Pumps input into in_fd and drains out_fd and err_fd until the child ends.
static tool_result pump(int pid, int in_fd, int out_fd, int err_fd, const std::string& input,
                        int timeout_seconds, std::string out_prefix = "") {
  tool_result r;
  r.out = std::move(out_prefix);
  size_t sent = 0;
  // With nothing to send, closing at once lets the child read end of file.
  if (in_fd >= 0 && input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  // One deadline covers the whole loop; each poll gets only the time that is left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (out_fd >= 0 || err_fd >= 0) {
    struct pollfd p[3];
    int n = 0;
    // The poll set is rebuilt each round because descriptors close along the way; an index of -1
    // means that stream is not in it.
    int i_in = -1, i_out = -1, i_err = -1;
    if (in_fd >= 0) { p[n] = {in_fd, POLLOUT, 0}; i_in = n++; }
    if (out_fd >= 0) { p[n] = {out_fd, POLLIN, 0}; i_out = n++; }
    if (err_fd >= 0) { p[n] = {err_fd, POLLIN, 0}; i_err = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(p, static_cast<nfds_t>(n), static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A child that closed its input shows up as POLLERR; the write then fails and the descriptor
    // is dropped. After the last byte, closing is what gives the child end of file.
    if (i_in >= 0 && (p[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_fd, input.data() + sent, std::min<size_t>(input.size() - sent, 65536));
      if (w > 0) sent += static_cast<size_t>(w);
      if (w < 0 || sent == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    char buf[65536];
    // Any event leads to a read, since a hang-up can come without POLLIN. A pipe then reads 0 and
    // a pty master fails with EIO once the slave is closed; both count as the end.
    if (i_out >= 0 && p[i_out].revents) {
      ssize_t k = ::read(out_fd, buf, sizeof buf);
      if (k > 0) r.out.append(buf, static_cast<size_t>(k));
      else { ::close(out_fd); out_fd = -1; }
    }
    if (i_err >= 0 && p[i_err].revents) {
      ssize_t k = ::read(err_fd, buf, sizeof buf);
      if (k > 0) r.err.append(buf, static_cast<size_t>(k));
      else { ::close(err_fd); err_fd = -1; }
    }
  }
  // Closed before waiting: a child that has closed both outputs but still reads input would
  // otherwise wait for more while waitpid waits for it.
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  r.status = wait_status(pid);
  return r;
}

tool_result run_tool(const tool_options& opt) {
  signal(SIGPIPE, SIG_IGN);
  std::string scratch = make_temp_dir();
  // -1 marks an end that was not created, which the closing steps after the fork test for.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  std::string in_path = scratch + "/stdin", out_path = scratch + "/stdout";
  if (opt.in == in_kind::pipe && pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  if (opt.in == in_kind::file) write_file(in_path, opt.input);
  if (opt.in == in_kind::empty_file) write_file(in_path, "");
  if (opt.out == out_kind::pipe && pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  int master = -1, slave = -1;
  if (opt.out == out_kind::pty) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    raw_mode(slave);  // no translation: the test sees the bytes as written
  }

  int pid = fork();
  if (pid == 0) {
    // The child must drop its own copy of the write end too, or its standard input would never
    // reach end of file.
    if (opt.in == in_kind::pipe) { dup2(in_pipe[0], 0); ::close(in_pipe[0]); ::close(in_pipe[1]); }
    else if (opt.in == in_kind::closed) ::close(0);
    else { int fd = ::open(in_path.c_str(), O_RDONLY); dup2(fd, 0); ::close(fd); }
    switch (opt.out) {
      case out_kind::pipe: dup2(out_pipe[1], 1); ::close(out_pipe[0]); ::close(out_pipe[1]); break;
      case out_kind::file: { int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); dup2(fd, 1); ::close(fd); break; }
      case out_kind::pty: setsid(); dup2(slave, 1); ::close(slave); ::close(master); break;
      case out_kind::dev_full: { int fd = ::open("/dev/full", O_WRONLY); dup2(fd, 1); ::close(fd); break; }
      case out_kind::closed: ::close(1); break;
    }
    // Must follow the switch: dup2 copies whatever descriptor 1 refers to at this moment.
    if (opt.err_to_out) dup2(1, 2);
    else dup2(err_pipe[1], 2);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    exec_child(opt.args, opt.cwd);
  }
  ::close(err_pipe[1]);
  // While the parent still holds a write end of an output pipe, pump would never see that pipe
  // end.
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (slave >= 0) ::close(slave);
  // For a file, /dev/full or a closed output there is nothing to drain, so pump watches standard
  // error alone.
  int out_fd = opt.out == out_kind::pipe ? out_pipe[0] : opt.out == out_kind::pty ? master : -1;
  tool_result r = pump(pid, opt.in == in_kind::pipe ? in_pipe[1] : -1, out_fd, err_pipe[0], opt.input,
                       opt.timeout_seconds);
  // pump has reaped the child by now, so the file holds all it wrote there; it must be read before
  // the scratch directory goes.
  if (opt.out == out_kind::file) r.out = read_file(out_path);
  std::system(("rm -rf '" + scratch + "'").c_str());
  return r;
}

// Standard input and standard error are always pipes here, and every out_kind other than pty gets
// a pipe for standard output. The caller owns the three descriptors and the child until
// finish_tool.
live_tool start_tool(const std::vector<std::string>& args, out_kind out, const std::string& cwd) {
  signal(SIGPIPE, SIG_IGN);
  live_tool t;
  int in_pipe[2], err_pipe[2], out_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  int master = -1, slave = -1;
  if (out == out_kind::pty) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    raw_mode(slave);
  } else if (pipe(out_pipe) != 0) {
    throw std::runtime_error("pipe");
  }
  t.pid = fork();
  if (t.pid == 0) {
    dup2(in_pipe[0], 0);
    if (out == out_kind::pty) { setsid(); dup2(slave, 1); ::close(slave); ::close(master); }
    else { dup2(out_pipe[1], 1); ::close(out_pipe[0]); ::close(out_pipe[1]); }
    dup2(err_pipe[1], 2);
    ::close(in_pipe[0]); ::close(in_pipe[1]); ::close(err_pipe[0]); ::close(err_pipe[1]);
    exec_child(args, cwd);
  }
  ::close(in_pipe[0]);
  ::close(err_pipe[1]);
  if (out == out_kind::pty) { ::close(slave); t.out_fd = master; }
  else { ::close(out_pipe[1]); t.out_fd = out_pipe[0]; }
  t.in_fd = in_pipe[1];
  t.err_fd = err_pipe[0];
  return t;
}

// The wait starts afresh after each piece: with wait_ms 100, output arriving every 50 ms keeps the
// loop going. End of file or an error also ends it, with what was read so far.
std::string read_for(int fd, int wait_ms) {
  std::string s;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    char buf[4096];
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k <= 0) break;
    s.append(buf, static_cast<size_t>(k));
  }
  return s;
}

// The 60 seconds count from this call, not from start_tool.
tool_result finish_tool(live_tool& t, const std::string& more_input) {
  tool_result r = pump(t.pid, t.in_fd, t.out_fd, t.err_fd, more_input, 60);
  // pump has closed the descriptors and reaped the child, so the old numbers must not be used
  // again.
  t = live_tool{};
  return r;
}

}  // namespace e2e
