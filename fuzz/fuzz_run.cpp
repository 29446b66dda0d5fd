// Fuzzes a whole conversion run in this process: conversion::run with the
// command line "in.bin out.txt" in a scratch directory, the answers and a
// small grid from the input, and standard output, the disk and standard
// input behaving as the input says.
//
// Input:
//   byte 0  bit 0     out.txt exists before the run (so the new name is asked)
//           bits 1-2  its old content: 11 bytes, 9000 bytes, nothing, 11 bytes
//           bits 3-4  standard output takes everything, refuses every write
//                     (ENOSPC), takes one write then EPIPE, is closed (EBADF)
//           bit 5     standard input arrives one byte a call
//           bit 6     standard input is a regular file
//           bit 7     the text grid file takes at most 5 bytes a call, each
//                     call interrupted once first
//   byte 1  bit 0     standard output is a terminal
//           bits 1-7  room on the disk for the text grid file: k gives 3 k^2
//                     bytes, 0 no limit (the harness stops at 256 KiB)
//   bytes 2-3         bits 0-11: length of the grid file (little-endian),
//                     bit 12: read call (bits 13-15) on standard input fails
//   then the grid bytes
//   the rest          standard input
//
// The answers are first read on their own (the same reader, the same
// bytes), which tells what the run must do. The run must then end exactly so:
// its standard error, status and standard output byte for byte, the text
// grid file holding exactly the bytes it should (all of them, or as many as
// the disk took), the input file and an old file that is not the output
// untouched, and nothing else created.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console_out.h"
#include "console/reader.h"
#include "reference/geometry_reference.h"
#include "conversion/run.h"
#include "conversion/text_file.h"
#include "harness.h"
#include "harness/grid_file.h"
#include "harness/layout.h"
#include "harness/scratch.h"
#include "iosubs/iosubs.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace {

constexpr size_t NAME_LEN = 72;
constexpr size_t UNLIMITED = 256 * 1024;
// Grids the fuzzer leaves to the end-to-end tests, as too slow per input:
// wider ones, up to 2^20 columns, format their x fields again for every
// row, and larger ones cost the sanitizers a shadow as large as their buffer.
constexpr int64_t MAX_COLUMNS = 4096;
constexpr int64_t CACHE_LIMIT = int64_t{1} << 20;
constexpr int64_t MAX_NODES = int64_t{1} << 22;

using expected::PROMPT_HEADER;
using expected::PROMPT_X;
using expected::PROMPT_Y;
using expected::report;
using expected::system_text;

// ---- the scratch directory and the opens of the run -----------------------

int home_fd = -1;     // the directory the fuzzer was started in
int scratch_fd = -1;  // the run's current directory

// The run may only open names inside the scratch directory, and the two
// devices that serve as refusing and swallowing outputs; any other name is
// as good as missing.
bool allowed_path(const char* path) {
  if (std::strcmp(path, "/dev/full") == 0 || std::strcmp(path, "/dev/null") == 0) return true;
  if (path[0] == '/') return false;
  for (const char* p = path; *p != '\0';) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// ---- memory the run leaves when it ends early ------------------------------

// A run that ends through a report leaves its grid buffer to the process
// end; here the process goes on, so what the run allocated and did not free
// is freed after it. Only blocks from the run itself are tracked: those of
// the fuzzing thread while the run is in progress, the harness's own aside.
constexpr int TRACKED = 256;
const volatile void* live[TRACKED];
int live_count = 0;
bool tracking = false;
int harness_depth = 0;  // allocations of the harness itself are not the run's
thread_local bool run_thread = false;

void on_malloc(const volatile void* p, size_t) {
  if (!tracking || !run_thread || harness_depth > 0 || p == nullptr) return;
  if (live_count < TRACKED) live[live_count++] = p;
}

void on_free(const volatile void* p) {
  if (!tracking || !run_thread || p == nullptr) return;
  for (int i = 0; i < live_count; ++i) {
    if (live[i] == p) {
      live[i] = live[--live_count];
      return;
    }
  }
}

void free_leftovers() {
  tracking = false;
  for (int i = 0; i < live_count; ++i) std::free(const_cast<void*>(live[i]));
  live_count = 0;
}

// ---- the run's streams -----------------------------------------------------

// Standard input, standard output and the disk as the input says; standard
// error captured.
harness::script io;

int stdout_errno(int mode) { return mode == 1 ? ENOSPC : mode == 2 ? EPIPE : EBADF; }

// The captured texts grow inside the run: those blocks are the harness's.
ptrdiff_t run_write(int fd, const void* buf, size_t count) {
  ++harness_depth;
  const ptrdiff_t n = harness::scripted_write(fd, buf, count);
  --harness_depth;
  return n;
}

// ---- reading the answers on their own --------------------------------------

struct answers {
  int reads_done = 0;  // of the reads the run makes
  bool ended = false;
  std::string err;
  char name[NAME_LEN];
  float ymin = 0, ymax = 0, xmin = 0, xmax = 0;
  int32_t header = 0;
};

answers ans;

void read_answers(bool exists) {
  if (exists) {
    stop::set_statement(stop::STMT_READ_NAME);
    reader::begin_read();
    reader::read_character_item(ans.name, NAME_LEN);
    reader::finish_list_read();
    ++ans.reads_done;
  }
  stop::set_statement(stop::STMT_READ_Y);
  reader::begin_read();
  reader::read_real_item(&ans.ymin);
  reader::read_real_item(&ans.ymax);
  reader::finish_list_read();
  ++ans.reads_done;
  stop::set_statement(stop::STMT_READ_X);
  reader::begin_read();
  reader::read_real_item(&ans.xmin);
  reader::read_real_item(&ans.xmax);
  reader::finish_list_read();
  ++ans.reads_done;
  stop::set_statement(stop::STMT_READ_HEADER);
  reader::begin_read();
  reader::read_integer_item(&ans.header);
  reader::finish_list_read();
  ++ans.reads_done;
}

struct feed_config {
  const uint8_t* data;
  size_t size;
  bool one_byte;
  bool regular;
  int fail_call;  // this read call fails with EIO; -1 none
};

// A fresh run and script, with standard input as f says and every write captured.
void start_script(const feed_config& f) {
  harness::fresh_run();
  io = harness::script{};
  io.in.data.assign(reinterpret_cast<const char*>(f.data), f.size);
  if (f.one_byte) io.in.pieces = {1};
  io.in.regular = f.regular;
  if (f.fail_call >= 0) io.in.faults = {{f.fail_call, EIO}};
  harness::install(io);
  platform::sys.write = run_write;
}

// ---- the scratch directory ------------------------------------------------

// A directory stream on a copy of scratch_fd, from its first entry: the
// copies share one position.
DIR* list_scratch() {
  DIR* d = fdopendir(dup(scratch_fd));
  if (d == nullptr) std::abort();
  rewinddir(d);
  return d;
}

void clear_scratch() {
  DIR* d = list_scratch();
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    unlinkat(scratch_fd, e->d_name, 0);
  }
  closedir(d);
}

void put_file(const char* name, const std::string& bytes) {
  int fd = openat(scratch_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
}

bool get_file(const std::string& name, std::string& bytes) {
  bytes.clear();
  int fd = openat(scratch_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  return true;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// ---- the run -----------------------------------------------------------------

void whole_run() {
  static char prog[] = "quelmorn.v2";
  static char in[] = "in.bin";
  static char out[] = "out.txt";
  static char* argv[] = {prog, in, out, nullptr};
  conversion::run(3, argv);
}

// The text grid file's first bytes, up to limit: the header line, then the
// nodes of the grid with the values the run gives them.
std::string expected_file(const reference::grid_shape& g, int64_t nodes, const std::string& grid, int32_t header,
                          size_t limit) {
  size_t offset = 0;
  bool no_values = false;
  if (header == 1) {
    offset = 308;
    no_values = grid.size() < 308;  // the short header record leaves the file at its end
  }
  reference::grid_shape shown = g;
  shown.npts = nodes;
  return layout::reference_file("in.bin", shown, ans.xmin, ans.ymax, [&](int64_t k) {
    float value = 0.0f;
    const size_t at = offset + static_cast<size_t>(k) * 4;
    if (!no_values && at + 4 <= grid.size()) value = harness::little_endian_at(grid, at);
    return value;
  }, limit);
}

bool is_system_text(const std::string& message) {
  for (int e = 1; e < 140; ++e) {
    if (message == system_text(e)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const harness::scratch_dir scratch;  // removed at the process end
  home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  scratch_fd = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_fd < 0 || scratch_fd < 0) std::abort();
  std::atexit([] { clear_scratch(); });  // runs before the directory itself goes
  // The reader's first real value sets up its conversion locale for good;
  // that must not happen inside a run whose leftovers are freed.
  static const uint8_t warm[] = "1\n";
  start_script({warm, sizeof warm - 1, false, false, -1});
  float value = 0;
  harness::run_until_end([&value] {
    reader::begin_read();
    reader::read_real_item(&value);
    reader::finish_list_read();
  });
  harness::fresh_run();
  run_thread = true;
  if (__sanitizer_install_malloc_and_free_hooks != nullptr) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const bool exists = flags & 1;
  const int old_kind = (flags >> 1) & 3;
  const int stdout_mode = (flags >> 3) & 3;
  const bool one_byte = (flags >> 5) & 1;
  const bool regular_stdin = (flags >> 6) & 1;
  const bool slow_file = (flags >> 7) & 1;
  const bool terminal = data[1] & 1;
  const size_t k = static_cast<size_t>(data[1] >> 1);
  const size_t room = k == 0 ? UNLIMITED : 3 * k * k;
  size_t grid_len = data[2] | (static_cast<size_t>(data[3] & 0x0f) << 8);
  const int stdin_fail_call = data[3] & 0x10 ? data[3] >> 5 : -1;
  if (grid_len > size - 4) grid_len = size - 4;
  const std::string grid(reinterpret_cast<const char*>(data) + 4, grid_len);
  const feed_config input = {data + 4 + grid_len, size - 4 - grid_len, one_byte, regular_stdin, stdin_fail_call};
  const std::string old_content = old_kind == 1 ? std::string(9000, 'o') : old_kind == 2 ? "" : "old content";

  // The answers on their own.
  ans = answers{};
  std::memset(ans.name, ' ', NAME_LEN);
  std::memcpy(ans.name, "out.txt", 7);
  start_script(input);
  if (harness::run_until_end([exists] { read_answers(exists); }).ended) {
    ans.ended = true;
    ans.err = io.err();
  }
  const bool reads_ok = !ans.ended;
  const reference::grid_shape g = reference::shape(ans.xmin, ans.xmax, ans.ymin, ans.ymax);
  const int64_t columns = g.nx < 0 ? -g.nx : g.nx;
  if (reads_ok && g.npts > 0 &&
      ((columns > MAX_COLUMNS && columns <= CACHE_LIMIT) || (g.npts > MAX_NODES && g.npts <= INT32_MAX))) {
    harness::fresh_run();
    return 0;
  }

  // The scratch directory as the run finds it.
  clear_scratch();
  put_file("in.bin", grid);
  if (exists) put_file("out.txt", old_content);
  struct stat in_st, out_st, target_st;
  fstatat(scratch_fd, "in.bin", &in_st, 0);
  if (exists) fstatat(scratch_fd, "out.txt", &out_st, 0);
  std::string target(ans.name, NAME_LEN);
  while (!target.empty() && target.back() == ' ') target.pop_back();
  const bool target_known = target.find('\0') == std::string::npos && !target.empty();
  const bool target_existed = target_known && allowed_path(target.c_str()) &&
                              fstatat(scratch_fd, target.c_str(), &target_st, 0) == 0;
  const bool target_is_input = target_existed && same_inode(target_st, in_st);
  const bool target_is_old = exists && target_existed && same_inode(target_st, out_st);
  const bool target_device = target == "/dev/full" || target == "/dev/null";

  // The run.
  start_script(input);
  io.terminal = terminal;
  if (stdout_mode != 0) {
    io.to_out.fail_from = stdout_mode == 2 ? 1 : 0;  // mode 2 takes one write first
    io.to_out.fail_errno = stdout_errno(stdout_mode);
  }
  io.to_file.pass_through = true;
  io.to_file.keep = false;
  io.to_file.room = room;
  if (slow_file) {
    io.to_file.max_per_call = 5;
    io.to_file.interrupt_each = true;
  }
  io.allow_path = allowed_path;
  // The run's files go into the scratch directory; anywhere else they would
  // land among the caller's.
  if (fchdir(scratch_fd) != 0) std::abort();
  live_count = 0;
  tracking = true;
  const harness::ending run_end = harness::run_until_end(whole_run);
  const bool ended = run_end.ended;
  iosubs::closeio();
  harness::fresh_run();
  free_leftovers();
  if (fchdir(home_fd) != 0) std::abort();
  const int status = run_end.status;

  // What it must have done.
  const std::string input_text = harness::shown(std::string(reinterpret_cast<const char*>(input.data), input.size));
  auto wrong = [&](const char* what, const std::string& more) {
    harness::fail(what, more + "\nstatus " + std::to_string(status) + ", err \"" + harness::shown(io.err()) +
                            "\"\nout \"" + harness::shown(io.out()) + "\"\nanswers \"" + input_text + "\"");
  };
  if (!ended) wrong("the run returned", "");
  if (io.wrote_stdin) wrong("the run wrote to standard input", "");

  const std::string notice = expected::notice("out.txt");
  const std::string closing = " Output file is " + std::string(ans.name, NAME_LEN) + "\r\n";
  const std::string lost_line = expected::lost(ENOSPC);
  const int serr = stdout_errno(stdout_mode);
  const bool stdout_refuses = stdout_mode != 0;
  const size_t disk = target == "/dev/full" ? 0 : room;
  std::string main_report;  // the expected report, before any flush line
  int main_status = 0;
  std::string dialogue;     // what standard output should have received
  bool file_written = false;
  bool nodes_written = false;
  bool ended_at_54 = false;
  int64_t nodes = 0;

  // Walk the run's steps to the one that ends it.
  do {
    if (exists) {
      dialogue += notice;
      if (terminal && stdout_refuses) {
        main_report = report(23, system_text(serr));
        main_status = 2;
        break;
      }
      if (ans.ended && ans.reads_done == 0) {
        main_report = ans.err;
        main_status = 2;
        break;
      }
    }
    if (io.err().compare(0, expected::locus(27).size(), expected::locus(27)) == 0) {
      int statement = 0;
      std::string message;
      if (!expected::parse_report(io.err(), statement, message) || !is_system_text(message)) {
        wrong("the open failed without the system's text", "");
      }
      if (target_known && !allowed_path(target.c_str()) && message != system_text(ENOENT)) {
        wrong("a name outside the scratch directory did not fail as missing", "");
      }
      if (target_known && target.find('/') == std::string::npos && target != "." && target != "..") {
        wrong("a plain name in a writable directory could not be opened", target);
      }
      main_report = io.err();
      main_status = 2;
      break;
    }
    if (!target_known) wrong("the open of an empty or NUL-holding name succeeded", "");
    if (!allowed_path(target.c_str())) wrong("a name outside the scratch directory was opened", target);
    if (target_is_input) {
      main_report = report(28, expected::SAME_FILE);
      main_status = 2;
      break;
    }
    file_written = true;
    dialogue += PROMPT_Y;
    if (ans.ended && ans.reads_done == (exists ? 1 : 0)) {
      main_report = ans.err;
      main_status = 2;
      break;
    }
    dialogue += PROMPT_X;
    if (ans.ended && ans.reads_done == (exists ? 2 : 1)) {
      main_report = ans.err;
      main_status = 2;
      break;
    }
    dialogue += PROMPT_HEADER;
    if (ans.ended) {
      main_report = ans.err;
      main_status = 2;
      break;
    }
    if (g.npts > INT32_MAX) {
      main_report = expected::out_of_memory(ENOMEM);
      main_status = 1;
      break;
    }
    nodes = g.npts > 0 ? g.npts : 0;
    nodes_written = true;
    if (57 + 32 * static_cast<size_t>(nodes) > disk && io.err().compare(0, expected::locus(54).size(), expected::locus(54)) == 0) {
      // The disk filled during the data lines: a refused block while room
      // is made for a field, or for a line end.
      if (io.err() != report(54, expected::END_OF_FILE) && io.err() != report(54, system_text(ENOSPC))) {
        wrong("a full disk during the data lines did not end with its report", "");
      }
      main_report = io.err();
      main_status = 2;
      ended_at_54 = true;
      break;
    }
    if (terminal && stdout_refuses) {
      main_report = report(57, system_text(serr));
      main_status = 2;
      break;
    }
    dialogue += closing;
  } while (false);

  // Standard error: the report, then the lost bytes of the text grid file
  // when the disk could not take its last block at the end.
  const size_t wanted = !file_written ? 0 : nodes_written ? 57 + 32 * static_cast<size_t>(nodes) : 57;
  const bool lost = file_written && !ended_at_54 && wanted > disk;
  const std::string expected_err = main_report + (lost ? lost_line : "");
  const int expected_status = lost && main_status == 0 ? 2 : main_status;
  if (io.err() != expected_err) wrong("standard error is not the expected report", "expected \"" + harness::shown(expected_err) + "\"");
  if (status != expected_status) wrong("wrong exit status", "expected " + std::to_string(expected_status));

  // Standard output.
  const std::string delivered = stdout_mode == 0 ? dialogue : "";
  if (stdout_mode == 2) {
    if (dialogue.compare(0, io.out().size(), io.out()) != 0) wrong("standard output is not a prefix of the dialogue", "");
  } else if (io.out() != delivered) {
    wrong("standard output is not the dialogue", "expected \"" + harness::shown(delivered) + "\"");
  }

  // The files.
  std::string bytes;
  if (!get_file("in.bin", bytes) || bytes != grid) wrong("the input file changed", "");
  if (exists && !target_is_old && (!get_file("out.txt", bytes) || bytes != old_content)) {
    wrong("the old file that is not the output changed", "");
  }
  if (file_written && !target_device) {
    if (!get_file(target, bytes)) wrong("no text grid file", target);
    const size_t limit = wanted < room ? wanted : room;
    const std::string expected = expected_file(g, nodes_written ? nodes : 0, grid, ans.header, limit);
    if (bytes != expected) {
      size_t at = 0;
      while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) ++at;
      wrong("the text grid file holds the wrong bytes",
            "size " + std::to_string(bytes.size()) + ", expected " + std::to_string(expected.size()) +
                ", first difference at " + std::to_string(at) + ": \"" +
                harness::shown(bytes.substr(at < 32 ? 0 : at - 32, 64)) + "\" against \"" +
                harness::shown(expected.substr(at < 32 ? 0 : at - 32, 64)) + "\"");
    }
  }
  DIR* d = list_scratch();
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "in.bin" || (exists && name == "out.txt")) continue;
    struct stat st, t;
    const bool is_target = file_written && fstatat(scratch_fd, name.c_str(), &st, 0) == 0 &&
                           fstatat(scratch_fd, target.c_str(), &t, 0) == 0 && same_inode(st, t);
    if (!is_target) {
      closedir(d);
      wrong("the run left a file it should not have", name);
    }
  }
  closedir(d);
  return 0;
}
