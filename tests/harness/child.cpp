/*
 * Runs the tool under test, or another command, as a child process on Linux with chosen standard
 * streams, and gathers its output and exit status. A blocking run goes through run_tool, which
 * forks the child, feeds and drains it to the end, and may repeat a failed start. A live run is
 * started by start_tool, watched and read in steps while it is alive, and ended by finish_tool,
 * which closes its descriptors and reaps it. Both share spawn and pump. The rest works out the
 * command line from the environment and probes what the machine allows; some of those answers are
 * kept for the life of the process.
 */
#include "harness/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "harness/scratch.h"

namespace harness {

namespace {

// Runs of blanks and tabs make no empty words: "a  b " gives "a" and "b". There is no quoting, so
// a word cannot hold a blank. An empty text gives no words, which tool_command turns into a
// command without a prefix.
std::vector<std::string> split_words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// What the child gets beside its streams: the limits and signal actions a
// shell would give it.
struct child_setting {
  // Bytes; 0 leaves the inherited limit as it is.
  unsigned long long file_size_limit = 0;
  bool ignore_sigxfsz = false;
};

// Runs in the forked child and does not return. The exit status tells what failed: 126 the change
// of directory, 125 the file size limit, 127 the exec itself.
[[noreturn]] void exec_child(const std::vector<std::string>& command, const std::string& cwd,
                             const child_setting& setting = {}) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // execvp wants writable char pointers, so argv points into this copy, which must stay unchanged
  // until the exec.
  std::vector<std::string> copy = command;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An ignored signal stays ignored across exec, and spawn ignores SIGPIPE in the parent; without
  // this reset the tool would inherit that.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, setting.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
  if (setting.file_size_limit != 0) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    // Only the soft limit changes; the hard one is written back as getrlimit gave it.
    limit.rlim_cur = static_cast<rlim_t>(setting.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

// A command given in the options replaces the whole line: neither the tool's path nor opt.args is
// added to it.
std::vector<std::string> command_for(const tool_options& opt) {
  if (!opt.command.empty()) return opt.command;
  std::vector<std::string> command = tool_command();
  command.insert(command.end(), opt.args.begin(), opt.args.end());
  return command;
}

// A signal's death is given as a shell gives it, 128 plus its number: SIGKILL, 9, becomes 137. A
// wait broken off by a signal is taken up again.
int wait_status(int pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

void raw_mode(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

void open_pty(int& master, int& slave) {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  raw_mode(slave);  // no translation: the test sees the bytes as written
}

// Takes what fd holds; at its end closes it and marks it gone.
void drain(int& fd, std::string& into) {
  // One read a call, so the caller polls first and comes back for the rest. An error counts as the
  // end too: on Linux the master of a pseudo-terminal reports EIO, not 0, once its last slave is
  // closed.
  char buf[65536];
  const ssize_t k = ::read(fd, buf, sizeof buf);
  if (k > 0) {
    into.append(buf, static_cast<size_t>(k));
  } else {
    ::close(fd);
    fd = -1;
  }
}

// Pumps input into in_fd and drains out_fd and err_fd until the child ends.
tool_result pump(int pid, int in_fd, int out_fd, int err_fd, const std::string& input, int timeout_seconds) {
  // Takes over the three descriptors and closes them all; -1 stands for a stream that is not
  // there. The loop runs until both outputs have ended, and only then is the child waited for.
  tool_result r;
  size_t sent = 0;
  // With nothing to send, the pipe is closed at once, so that a child reading its input meets the
  // end of file rather than waiting.
  if (in_fd >= 0 && input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  // One deadline for the whole run: each poll gets only the time still left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (out_fd >= 0 || err_fd >= 0) {
    struct pollfd p[3];
    nfds_t n = 0;
    // Streams already gone are left out of p, so the positions shift: with the input closed, the
    // output is at 0 and the errors at 1. A -1 here means not polled.
    int i_in = -1, i_out = -1, i_err = -1;
    if (in_fd >= 0) { p[n] = {in_fd, POLLOUT, 0}; i_in = static_cast<int>(n++); }
    if (out_fd >= 0) { p[n] = {out_fd, POLLIN, 0}; i_out = static_cast<int>(n++); }
    if (err_fd >= 0) { p[n] = {err_fd, POLLIN, 0}; i_err = static_cast<int>(n++); }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      // The killed child is still reaped below, so a run out of time comes back with status 137
      // and the output read so far.
      kill(pid, SIGKILL);
      break;
    }
    if (poll(p, n, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (i_in >= 0 && (p[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(in_fd, input.data() + sent, std::min<size_t>(input.size() - sent, 65536));
      if (w > 0) sent += static_cast<size_t>(w);
      // A write fails when the child has closed its input; SIGPIPE being ignored, that is an error
      // here and not the test's death. The rest of the input is dropped and the outputs are still
      // read.
      if (w < 0 || sent == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    // Any event will do, not just POLLIN: a bare hang-up must reach drain as well, or the stream
    // would never be closed and the loop would spin.
    if (i_out >= 0 && p[i_out].revents) drain(out_fd, r.out);
    if (i_err >= 0 && p[i_err].revents) drain(err_fd, r.err);
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  r.status = wait_status(pid);
  return r;
}

}  // namespace

std::vector<std::string> tool_command() {
  const char* prefix = std::getenv("QUELMORN_TOOL_COMMAND");
  // A prefix variable that is set but empty means no prefix, whereas an empty QUELMORN_TOOL below
  // falls back to the built binary.
  std::vector<std::string> command = split_words(prefix != nullptr ? prefix : QUELMORN_EMULATOR_COMMAND);
  const char* tool = std::getenv("QUELMORN_TOOL");
  // The path is added whole, so it may hold blanks, and it stays last, where tool_is_windows looks
  // for it.
  command.emplace_back(tool != nullptr && tool[0] != '\0' ? tool : QUELMORN_BINARY);
  return command;
}

bool tool_prefixed() { return tool_command().size() > 1; }

// Forks a child that closes fd and becomes test(1). Only its status 0 gives true; a failed exec,
// 127, reads as not open.
bool descriptor_open_at_start(int fd) {
  // test(1) is a program of its own, started as the tool is: it sees what
  // the start of any program leaves on the descriptor.
  const std::string where = "/proc/self/fd/" + std::to_string(fd);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fd);
    if (fcntl(fd, F_GETFD) != -1) _exit(125);
    execlp("test", "test", "-e", where.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return wait_status(pid) == 0;
}

std::string descriptor_taken_reason(int fd) {
  const char* preload = std::getenv("LD_PRELOAD");
  return "a program started with descriptor " + std::to_string(fd) +
         " closed finds it open (test -e /proc/self/fd/" + std::to_string(fd) +
         "): something loaded into every program opens a file first" +
         (preload != nullptr && preload[0] != '\0' ? std::string(" (LD_PRELOAD=") + preload + ")" : std::string()) +
         ", so the tool cannot start with that stream closed here";
}

std::vector<std::string> built_program_command(const std::string& program) {
  std::vector<std::string> command = split_words(QUELMORN_EMULATOR_COMMAND);
  command.push_back(program);
  return command;
}

bool tool_is_windows() {
  // Settled at the first call: a later change of QUELMORN_TOOL is not seen. The tool counts as a
  // Windows program when its file begins with the letters MZ; one that cannot be opened does not.
  static const bool windows = [] {
    char magic[2] = {};
    const int fd = ::open(tool_command().back().c_str(), O_RDONLY | O_CLOEXEC);
    const bool mz = fd >= 0 && ::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    if (fd >= 0) ::close(fd);
    return mz;
  }();
  return windows;
}

namespace {

// The files that stand for standard input or output when the options ask
// for files.
struct stream_files {
  std::string in;
  std::string out;
};

// Starts the child: its streams as opt asks, then its command under the
// limits and signal actions of opt. The parent keeps the other ends.
live_tool spawn(const tool_options& opt, const stream_files& files) {
  // Holds for the whole test process from here on; pump relies on it when the child stops reading
  // early.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> command = command_for(opt);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  if (opt.in == in_kind::pipe && pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  // Input files are written before the fork, so they are complete when the child opens them.
  if (opt.in == in_kind::file) write_file(files.in, opt.input);
  if (opt.in == in_kind::empty_file) write_file(files.in, "");
  if ((opt.out == out_kind::pipe || opt.out == out_kind::reader_gone) && pipe(out_pipe) != 0)
    throw std::runtime_error("pipe");
  int master = -1, slave = -1;
  if (opt.out == out_kind::pty) open_pty(master, slave);

  const int pid = fork();
  if (pid == 0) {
    if (opt.in == in_kind::pipe) {
      dup2(in_pipe[0], 0);
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
    } else if (opt.in == in_kind::closed) {
      ::close(0);
    } else {
      const int fd = ::open(files.in.c_str(), O_RDONLY);
      dup2(fd, 0);
      ::close(fd);
    }
    switch (opt.out) {
      case out_kind::pipe:
      case out_kind::reader_gone:
        dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        break;
      case out_kind::file: {
        const int fd = ::open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        ::close(fd);
        break;
      }
      case out_kind::pty:
        // A new session takes the child off the terminal the tests were started from.
        setsid();
        dup2(slave, 1);
        ::close(slave);
        ::close(master);
        break;
      case out_kind::dev_full: {
        // On Linux, writes to this device fail with ENOSPC, like those to a full disk.
        const int fd = ::open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        ::close(fd);
        break;
      }
      case out_kind::closed: ::close(1); break;
    }
    // Comes after standard output is settled, since dup2 copies what descriptor 1 is at this
    // moment. The error pipe then has no writer left, and the parent reads it as empty.
    if (opt.err_to_out) {
      dup2(1, 2);
    } else {
      dup2(err_pipe[1], 2);
    }
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    // A stream asked closed is closed as the program starts: whatever the
    // program finds on it was opened after exec (descriptor_open_at_start).
    if ((opt.in == in_kind::closed && fcntl(0, F_GETFD) != -1) ||
        (opt.out == out_kind::closed && fcntl(1, F_GETFD) != -1)) {
      static const char said[] = "harness: a stream to be closed is open just before exec\n";
      [[maybe_unused]] const ssize_t written = ::write(2, said, sizeof said - 1);
      _exit(125);
    }
    exec_child(command, opt.cwd, {opt.file_size_limit, opt.ignore_sigxfsz});
  }
  ::close(err_pipe[1]);
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  // The parent must let go of the writing ends: while it held one, its own reads would never meet
  // the end of the stream. The slave below is closed for the same reason.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (opt.out == out_kind::reader_gone) {
    ::close(out_pipe[0]);  // the child holds the only end left, with no reader
    out_pipe[0] = -1;
  }
  if (slave >= 0) ::close(slave);
  live_tool t;
  t.pid = pid;
  t.in_fd = in_pipe[1];
  // master is -1 unless a pseudo-terminal was asked for, so for a file, /dev/full, a closed stream
  // or a reader gone there is no output to pump.
  t.out_fd = opt.out == out_kind::pipe ? out_pipe[0] : master;
  t.err_fd = err_pipe[0];
  t.timeout_seconds = opt.timeout_seconds;
  return t;
}

tool_result run_once(const tool_options& opt) {
  const scratch_dir scratch;
  const stream_files files = {scratch.path("stdin"), scratch.path("stdout")};
  live_tool t = spawn(opt, files);
  tool_result r = finish_tool(t, opt.input);
  // Read only after finish_tool has waited for the child, when the file has its full content.
  if (opt.out == out_kind::file) r.out = read_file(files.out);
  return r;
}

void log_repeat(const tool_options& opt) {
  std::string line = "REPEAT: the tool with";
  for (const std::string& a : opt.args) line += " " + a;
  line += ": wine did not start it (status 1, nothing written)\n";
  std::fputs(line.c_str(), stderr);
  if (const char* log = std::getenv("QUELMORN_REPEAT_LOG"); log != nullptr && log[0] != '\0') {
    // One write per line: the tests run in parallel and share the log.
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
}

}  // namespace

bool wine_never_started(const tool_result& r) { return r.status == 1 && r.out.empty() && r.err.empty(); }

tool_result run_tool(const tool_options& opt) {
  // Wine now and then fails to start a process at all; such a run is made
  // again (it has read and written nothing), a run that started stands.
  constexpr int ATTEMPTS = 3;
  tool_result r;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    r = run_once(opt);
    // The third result stands whatever it is, so at most two repeats are logged. A command of the
    // caller's own, or a tool run without a prefix, is never repeated.
    if (attempt == ATTEMPTS || !opt.command.empty() || !tool_prefixed() || !wine_never_started(r)) break;
    log_repeat(opt);
  }
  return r;
}

// Files are refused because only run_once makes the paths for them. The caller must hand the
// result to finish_tool, which closes the streams and reaps the child.
live_tool start_tool(const tool_options& opt) {
  if (opt.in == in_kind::file || opt.in == in_kind::empty_file || opt.out == out_kind::file)
    throw std::invalid_argument("a live child's streams are not files");
  return spawn(opt, {});
}

std::string pseudo_terminal_unavailable() {
  static const std::string reason = [] {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      return std::string("openpty: ") + std::strerror(errno);
    ::close(master);
    ::close(slave);
    return std::string();
  }();
  return reason;
}

std::string syscall_watch_unavailable() {
  // Probed once, on a child blocked in a read, as the watched tool will be.
  static const std::string reason = [] {
    int fds[2];
    if (pipe(fds) != 0) return std::string("no pipe for the probe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      (void)!::read(fds[0], &c, 1);
      _exit(0);
    }
    ::close(fds[0]);
    std::string why;
    const std::string where = "/proc/" + std::to_string(pid) + "/syscall";
    const int fd = ::open(where.c_str(), O_RDONLY);
    char buf[64];
    // Any text at all shows that the file can be read; what it says is not looked at.
    if (fd < 0 || ::read(fd, buf, sizeof buf) <= 0) why = where + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::close(fds[1]);
    // The write end is closed just above, which ends the child's read; waiting before that would
    // hang both.
    waitpid(pid, nullptr, 0);
    return why;
  }();
  return reason;
}

// Gives false both when the time is up and when the child's entry can no longer be read.
bool wait_until_waiting_for_input(const live_tool& t, int timeout_seconds) {
  // /proc/PID/syscall starts with the number of the call the process is
  // blocked in and its first argument: a read of descriptor 0.
  const std::string blocked_in_read = std::to_string(SYS_read) + " 0x0 ";
  const std::string where = "/proc/" + std::to_string(t.pid) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int unread = -1;
    std::string now;
    try {
      now = read_file(where);
    } catch (const std::runtime_error&) {
      return false;  // the child is gone
    }
    // Both conditions are needed: just after a write, the child may still show as blocked in its
    // read although bytes are waiting for it. An empty pipe rules that out.
    if (now.compare(0, blocked_in_read.size(), blocked_in_read) == 0 && ioctl(t.in_fd, FIONREAD, &unread) == 0 &&
        unread == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a poll interval, not a timing assumption
  }
  return false;
}

// Polls with no wait, so it returns at once, perhaps with nothing. The descriptor stays open even
// at its end, for finish_tool to close.
std::string read_available(int fd) {
  std::string s;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    char buf[4096];
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k <= 0) break;
    s.append(buf, static_cast<size_t>(k));
  }
  return s;
}

std::string read_at_least(int fd, size_t n, int timeout_seconds) {
  std::string s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (s.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    struct pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    // Asks for no more than is missing: with 5 of 8 bytes in hand it reads at most 3, and later
    // bytes stay for the next reader. The result is shorter than n at a timeout, an end or an
    // error.
    const ssize_t k = ::read(fd, buf, std::min(sizeof buf, n - s.size()));
    if (k <= 0) break;
    s.append(buf, static_cast<size_t>(k));
  }
  return s;
}

// The timeout counts from this call, not from the start of the child. Afterwards t is reset, as
// its descriptors are closed and its process is reaped.
tool_result finish_tool(live_tool& t, const std::string& more_input) {
  tool_result r = pump(t.pid, t.in_fd, t.out_fd, t.err_fd, more_input, t.timeout_seconds);
  t = live_tool{};
  return r;
}

}  // namespace harness
