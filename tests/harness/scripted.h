// Scripted system calls through the seam, for tests and fuzzers: standard
// input fed from memory, writes captured or refused by rule, any other entry
// refused on its n-th call, and the end of the process caught, either with a
// jump back into the caller or, for whole runs, in a child process.
#pragma once

#include <sys/types.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/console_out_internal.h"
#include "console/reader_internal.h"
#include "console/stop.h"
#include "console/stop_internal.h"
#include "conversion/text_file_internal.h"
#include "iosubs/iosubs_internal.h"
#include "platform/system.h"

namespace harness {

// ---- standard input -----------------------------------------------------------

/// Standard input as the script gives it.
struct read_script {
  std::string data;
  /// Bytes a call delivers at most, cycled over the calls that deliver; empty: as many as asked.
  std::vector<size_t> pieces;
  /// Nonzero: pieces of 1 to 16 bytes drawn from this seed instead.
  uint32_t uneven_seed = 0;
  /// Calls (counted from 0) that fail with an error number instead.
  std::map<int, int> faults;
  /// Nonzero: every n-th call, from the first, is interrupted before it reads.
  int eintr_every = 0;
  /// What describe says of standard input: a regular file, or a stream.
  bool regular = false;
  /// Nonzero: describe of standard input fails with this error number.
  int describe_errno = 0;

  size_t pos = 0;
  int calls = 0;
  size_t deliveries = 0;
  uint32_t rng = 0;
};

// ---- writes -------------------------------------------------------------------

/// How the writes to one destination answer, and what they saw.
struct write_rule {
  int fail_from = -1;         ///< from this call on (counted from 0), fail with fail_errno
  int fail_at = -1;           ///< this call alone fails with fail_errno
  int fail_errno = 0;
  std::map<int, size_t> partial;  ///< call n takes at most this many bytes
  int zero_at = -1;           ///< this call takes nothing and reports no error
  /// This call ends the run with an internal error report instead, so that
  /// its locus line shows the statement in force at that write.
  int report_at = -1;
  size_t max_per_call = 0;    ///< nonzero: a call takes at most this many bytes
  bool interrupt_each = false;  ///< every call is interrupted once before it works
  size_t room = SIZE_MAX;     ///< bytes taken in all; past them ENOSPC
  bool pass_through = false;  ///< really write what is taken
  bool keep = true;           ///< keep the calls and the bytes taken (a fuzzer may not want to)

  std::vector<std::string> calls;  ///< the bytes offered by each call that was not interrupted
  std::vector<int> fds;            ///< the descriptor of each of those calls
  std::string taken;               ///< the bytes taken, in order
  size_t taken_bytes = 0;
  int call_count = 0;
  bool interrupted = false;
};

// ---- the other entries -------------------------------------------------------

// Every entry of the seam, in the order platform::system_calls declares
// them, and how a script takes it over: REFUSABLE(name, ENTRY) is answered by
// scripted_name, which a refusal of ENTRY makes fail; OWN(name, call) by a
// call of the script's own; PLATFORM(name) stays the platform's. The table
// install() fills, the entries a refusal names and the check below all come
// from this one list: an entry added to the seam and not here fails that
// check, and a name here that the seam does not have fails to compile.
#define HARNESS_SEAM_ENTRIES(REFUSABLE, OWN, PLATFORM) \
  PLATFORM(start)                                      \
  OWN(exit, catch_exit)                                \
  OWN(read, scripted_read)                             \
  OWN(write, scripted_write)                           \
  OWN(is_terminal, scripted_is_terminal)               \
  REFUSABLE(describe, DESCRIBE)                        \
  REFUSABLE(exists, EXISTS)                            \
  REFUSABLE(same_file, SAME_FILE)                      \
  REFUSABLE(open, OPEN)                                \
  REFUSABLE(move_above_standard, MOVE_ABOVE_STANDARD)  \
  REFUSABLE(seek, SEEK)                                \
  REFUSABLE(truncate, TRUNCATE)                        \
  REFUSABLE(lock, LOCK)                                \
  REFUSABLE(close, CLOSE)                              \
  REFUSABLE(fopen, FOPEN)                              \
  REFUSABLE(fread, FREAD)                              \
  REFUSABLE(fwrite, FWRITE)                            \
  REFUSABLE(fseek, FSEEK)                              \
  REFUSABLE(fclose, FCLOSE)                            \
  REFUSABLE(stream_is_directory, STREAM_IS_DIRECTORY)  \
  PLATFORM(error_text)

#define HARNESS_NAME_ONLY(name)
#define HARNESS_NAME_AND(name, other)
#define HARNESS_ENTRY_OF(name, entry) entry,
enum entry { HARNESS_SEAM_ENTRIES(HARNESS_ENTRY_OF, HARNESS_NAME_AND, HARNESS_NAME_ONLY) ENTRY_COUNT };
#undef HARNESS_ENTRY_OF

namespace detail {
#define HARNESS_COUNT_ONE(name) +1
#define HARNESS_COUNT_TWO(name, other) +1
inline constexpr size_t SEAM_ENTRIES = 0 HARNESS_SEAM_ENTRIES(HARNESS_COUNT_TWO, HARNESS_COUNT_TWO, HARNESS_COUNT_ONE);
#undef HARNESS_COUNT_ONE
#undef HARNESS_COUNT_TWO
// Every member of the table is a function pointer.
static_assert(sizeof(platform::system_calls) == SEAM_ENTRIES * sizeof(void (*)()),
              "an entry of platform::system_calls is missing from HARNESS_SEAM_ENTRIES");
// In the table's own order: designated initializers must follow it.
#define HARNESS_DESIGNATE_ONE(name) .name = nullptr,
#define HARNESS_DESIGNATE_TWO(name, other) .name = nullptr,
inline constexpr platform::system_calls SEAM_IN_ORDER = {
    HARNESS_SEAM_ENTRIES(HARNESS_DESIGNATE_TWO, HARNESS_DESIGNATE_TWO, HARNESS_DESIGNATE_ONE)};
#undef HARNESS_DESIGNATE_ONE
#undef HARNESS_DESIGNATE_TWO
}  // namespace detail

/// The nth call (from 0; -1 every call) of an entry fails with err.
struct refusal {
  entry call;
  int nth;
  int err;
};

/// Everything a scripted run sees and does. Only the writes that keep what
/// they saw allocate memory.
struct script {
  read_script in;
  write_rule to_out;   ///< standard output
  write_rule to_err;   ///< standard error: taken by default
  write_rule to_file;  ///< any descriptor above 2
  bool wrote_stdin = false;

  bool terminal = false;  ///< is_terminal's answer for standard output
  std::vector<refusal> refusals;
  /// Set: describe gives these facts for every descriptor but standard input,
  /// on its first describe_as_calls calls (-1: on every call).
  bool describe_as_set = false;
  platform::file_facts describe_as = {};
  int describe_as_calls = -1;
  /// Set: a name it refuses is missing to open, exists, same_file and fopen.
  bool (*allow_path)(const char* path) = nullptr;

  int made[ENTRY_COUNT] = {};  ///< calls of each entry, refused ones included

  const std::string& err() const { return to_err.taken; }
  const std::string& out() const { return to_out.taken; }
};

inline script* active = nullptr;
inline platform::system_calls real = platform::defaults();

inline void start_input(script& s) {
  s.in.pos = 0;
  s.in.calls = 0;
  s.in.deliveries = 0;
  s.in.rng = s.in.uneven_seed * 2654435761u + 1;
}

inline ptrdiff_t scripted_read(int fd, void* buf, size_t count) {
  read_script& in = active->in;
  if (fd != platform::STDIN) {
    errno = EBADF;
    return -1;
  }
  const int call = in.calls++;
  if (in.eintr_every > 0 && call % in.eintr_every == 0) {
    errno = EINTR;
    return -1;
  }
  auto fault = in.faults.find(call);
  if (fault != in.faults.end()) {
    errno = fault->second;
    return -1;
  }
  size_t n = in.data.size() - in.pos;
  if (n > count) n = count;
  if (in.uneven_seed != 0) {
    in.rng = in.rng * 1103515245u + 12345u;
    const size_t piece = 1 + ((in.rng >> 16) & 15);
    if (n > piece) n = piece;
  } else if (!in.pieces.empty()) {
    const size_t piece = in.pieces[in.deliveries % in.pieces.size()];
    if (n > piece) n = piece;
  }
  if (n > 0) {
    std::memcpy(buf, in.data.data() + in.pos, n);
    ++in.deliveries;
  }
  in.pos += n;
  return static_cast<ptrdiff_t>(n);
}

inline ptrdiff_t ruled_write(write_rule& r, int fd, const char* p, size_t count) {
  if (r.interrupt_each) {
    r.interrupted = !r.interrupted;
    if (r.interrupted) {
      errno = EINTR;
      return -1;
    }
  }
  const int call = r.call_count++;
  if (r.keep) {
    r.calls.emplace_back(p, count);
    r.fds.push_back(fd);
  }
  if ((r.fail_from >= 0 && call >= r.fail_from) || call == r.fail_at) {
    errno = r.fail_errno;
    return -1;
  }
  if (call == r.zero_at) return 0;
  if (call == r.report_at) stop::internal_error("write probe");
  if (r.taken_bytes >= r.room) {
    errno = ENOSPC;
    return -1;
  }
  size_t n = count;
  if (r.max_per_call != 0 && n > r.max_per_call) n = r.max_per_call;
  if (n > r.room - r.taken_bytes) n = r.room - r.taken_bytes;
  const auto cut = r.partial.find(call);
  if (cut != r.partial.end() && n > cut->second) n = cut->second;
  if (r.pass_through) {
    const ptrdiff_t w = real.write(fd, p, n);
    if (w < 0) return -1;
    n = static_cast<size_t>(w);
  }
  if (r.keep) r.taken.append(p, n);
  r.taken_bytes += n;
  return static_cast<ptrdiff_t>(n);
}

inline ptrdiff_t scripted_write(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  switch (fd) {
    case platform::STDIN:
      active->wrote_stdin = true;
      errno = EBADF;
      return -1;
    case platform::STDOUT: return ruled_write(active->to_out, fd, p, count);
    case platform::STDERR: return ruled_write(active->to_err, fd, p, count);
    default: return ruled_write(active->to_file, fd, p, count);
  }
}

/// Counts the call; true (errno set) when the script refuses it.
inline bool refused(entry e) {
  const int call = active->made[e]++;
  for (const refusal& r : active->refusals) {
    if (r.call == e && (r.nth < 0 || r.nth == call)) {
      errno = r.err;
      return true;
    }
  }
  return false;
}

inline bool path_refused(const char* path) {
  if (active->allow_path == nullptr || active->allow_path(path)) return false;
  errno = ENOENT;
  return true;
}

inline bool scripted_is_terminal(int fd) { return fd == platform::STDOUT && active->terminal; }

inline int scripted_describe(int fd, platform::file_facts* facts) {
  if (fd == platform::STDIN) {
    if (active->in.describe_errno != 0) {
      errno = active->in.describe_errno;
      return -1;
    }
    *facts = {active->in.regular, static_cast<int64_t>(active->in.data.size())};
    return 0;
  }
  const int call = active->made[DESCRIBE];
  if (refused(DESCRIBE)) return -1;
  if (active->describe_as_set && (active->describe_as_calls < 0 || call < active->describe_as_calls)) {
    *facts = active->describe_as;
    return 0;
  }
  return real.describe(fd, facts);
}

inline bool scripted_exists(const char* path) {
  if (refused(EXISTS) || path_refused(path)) return false;
  return real.exists(path);
}

inline bool scripted_same_file(const char* path, int fd) {
  if (refused(SAME_FILE) || path_refused(path)) return false;
  return real.same_file(path, fd);
}

inline int scripted_open(const char* path, platform::open_mode mode) {
  if (refused(OPEN) || path_refused(path)) return -1;
  return real.open(path, mode);
}

inline int scripted_move_above_standard(int fd) {
  if (refused(MOVE_ABOVE_STANDARD)) return -1;
  return real.move_above_standard(fd);
}

inline int64_t scripted_seek(int fd, int64_t offset, platform::seek_from from) {
  if (refused(SEEK)) return -1;
  return real.seek(fd, offset, from);
}

inline int scripted_truncate(int fd, int64_t length) {
  if (refused(TRUNCATE)) return -1;
  return real.truncate(fd, length);
}

inline int scripted_lock(int fd) {
  if (refused(LOCK)) return -1;
  return real.lock(fd);
}

inline int scripted_close(int fd) {
  // A refused close still lets the descriptor go, as the systems do.
  if (refused(CLOSE)) {
    const int err = errno;
    real.close(fd);
    errno = err;
    return -1;
  }
  return real.close(fd);
}

inline FILE* scripted_fopen(const char* path, const char* mode) {
  if (refused(FOPEN) || path_refused(path)) return nullptr;
  return real.fopen(path, mode);
}

inline size_t scripted_fread(void* buf, size_t size, size_t n, FILE* f) {
  if (refused(FREAD)) return 0;
  return real.fread(buf, size, n, f);
}

inline size_t scripted_fwrite(const void* buf, size_t size, size_t n, FILE* f) {
  if (refused(FWRITE)) return 0;
  return real.fwrite(buf, size, n, f);
}

inline int scripted_fseek(FILE* f, long offset, int whence) {
  if (refused(FSEEK)) return -1;
  return real.fseek(f, offset, whence);
}

inline int scripted_fclose(FILE* f) {
  if (refused(FCLOSE)) {
    const int err = errno;
    real.fclose(f);  // the stream is gone even when its close fails
    errno = err;
    return -1;
  }
  return real.fclose(f);
}

inline bool scripted_stream_is_directory(FILE* f) {
  if (refused(STREAM_IS_DIRECTORY)) return false;  // a stream whose facts cannot be had is no directory
  return real.stream_is_directory(f);
}

// ---- the end of the process ---------------------------------------------------

inline std::jmp_buf exit_point;
inline int exit_status = -1;

[[noreturn]] inline void catch_exit(int status) {
  exit_status = status;
  std::longjmp(exit_point, 1);
}

/// Puts every entry of the seam under s; exit jumps back to run_until_end.
inline void install(script& s) {
  active = &s;
  start_input(s);
  platform::system_calls& c = platform::sys;
#define HARNESS_INSTALL_REFUSABLE(name, entry) c.name = scripted_##name;
#define HARNESS_INSTALL_OWN(name, call) c.name = call;
  HARNESS_SEAM_ENTRIES(HARNESS_INSTALL_REFUSABLE, HARNESS_INSTALL_OWN, HARNESS_NAME_ONLY)
#undef HARNESS_INSTALL_REFUSABLE
#undef HARNESS_INSTALL_OWN
}

/// The platform's own calls again.
inline void uninstall() {
  platform::restore_defaults();
  active = nullptr;
}

/// What standard output is to the console channel after a fresh run.
enum stdout_kind { STDOUT_NOT_TERMINAL, STDOUT_TERMINAL };

/// Every module as a new process finds it, and the platform's own calls:
/// no statement, no report begun, no flush registered, nothing read or
/// buffered, no text grid file, every slot of the binary stream routines
/// empty (what a test left open there stays open, unreachable).
inline void fresh_run(stdout_kind out = STDOUT_NOT_TERMINAL) {
  uninstall();
  stop::reset_for_tests();
  reader::reset_for_tests();
  console::reset_for_tests(out == STDOUT_TERMINAL);
  text_file::reset_for_tests();
  iosubs::reset_for_tests();
}

namespace detail {
// Runs body(arg); true when it ended the process, its status in
// exit_status. A frame of its own, with nothing in it that the jump back
// could leave half made.
inline bool ended_in(void (*body)(void*), void* arg) {
  exit_status = -1;
  if (setjmp(exit_point) != 0) return true;
  body(arg);
  return false;
}
}  // namespace detail

/// How a body ended: returned, or through the exit path with a status.
struct ending {
  bool ended = false;
  int status = -1;
};

/// Runs body under the script installed already, catching the end of the
/// process. The body's own frames must hold no objects with destructors:
/// the exit jumps over them.
template <typename Body>
ending run_until_end(Body body) {
  ending e;
  e.ended = detail::ended_in([](void* b) { (*static_cast<Body*>(b))(); }, &body);
  e.status = e.ended ? exit_status : -1;
  return e;
}

/// run_until_end under s, the seam put back afterwards.
template <typename Body>
ending run_until_end(script& s, Body body) {
  install(s);
  const ending e = run_until_end(body);
  uninstall();
  return e;
}

#ifndef _WIN32  // no fork on Windows
// ---- whole runs in a child ----------------------------------------------------

/// What a body run in a child left: its status and what its script saw.
struct child_ending {
  int status = -1;  ///< exit status, or 128 + signal
  std::string err;
  std::string out;
  std::vector<std::string> out_calls;
  std::vector<size_t> file_calls;  ///< the bytes offered by each write call to the file
  int made[ENTRY_COUNT] = {};
};

namespace detail {

// The child's account of its run: every field of child_ending but the
// status, which the child's end gives, in the one order that both the child
// that writes it and the parent that reads it take from here.
template <typename Ending, typename Field>
void each_account_field(Ending& e, Field&& field) {
  field(e.err);
  field(e.out);
  field(e.out_calls);
  field(e.file_calls);
  field(e.made);
}

// Writes the account to a pipe; a child that cannot tell its account ends
// with status 126, which no run gives.
struct account_writer {
  int fd;
  void bytes(const void* p, size_t n) const {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
      const ssize_t w = ::write(fd, c, n);
      if (w <= 0) _exit(126);
      c += w;
      n -= static_cast<size_t>(w);
    }
  }
  void count(uint64_t n) const { bytes(&n, sizeof n); }
  void operator()(const std::string& s) const {
    count(s.size());
    bytes(s.data(), s.size());
  }
  void operator()(const std::vector<std::string>& v) const {
    count(v.size());
    for (const std::string& s : v) (*this)(s);
  }
  void operator()(const std::vector<size_t>& v) const {
    count(v.size());
    for (size_t n : v) count(n);
  }
  void operator()(const int (&made)[ENTRY_COUNT]) const { bytes(made, sizeof made); }
};

// Reads the account back; ok stays true only while every field was whole.
struct account_reader {
  const std::string& from;
  size_t at = 0;
  bool ok = true;
  void bytes(void* p, size_t n) {
    if (!ok || from.size() - at < n) {
      ok = false;
      return;
    }
    std::memcpy(p, from.data() + at, n);
    at += n;
  }
  size_t number() {
    uint64_t n = 0;
    bytes(&n, sizeof n);
    return ok ? static_cast<size_t>(n) : 0;
  }
  // No field holds more items than the account has bytes.
  size_t count() {
    const size_t n = number();
    if (n > from.size()) ok = false;
    return ok ? n : 0;
  }
  void operator()(std::string& s) {
    const size_t n = count();
    if (!ok || from.size() - at < n) {
      ok = false;
      return;
    }
    s.assign(from, at, n);
    at += n;
  }
  void operator()(std::vector<std::string>& v) {
    v.resize(count());
    for (std::string& s : v) (*this)(s);
  }
  void operator()(std::vector<size_t>& v) {
    v.resize(count());
    for (size_t& n : v) n = number();
  }
  void operator()(int (&made)[ENTRY_COUNT]) { bytes(made, sizeof made); }
};

inline int child_report_fd = -1;

[[noreturn]] inline void exit_to_parent(int status) {
  const script& s = *active;
  child_ending account;
  account.err = s.err();
  account.out = s.out();
  account.out_calls = s.to_out.calls;
  for (const std::string& c : s.to_file.calls) account.file_calls.push_back(c.size());
  std::memcpy(account.made, s.made, sizeof account.made);
  each_account_field(account, account_writer{child_report_fd});
  ::close(child_report_fd);
  _exit(status);  // no exit handlers: the run's leftovers go with the process
}

}  // namespace detail

/// Runs body under s in a forked child, which ends through the seam's exit
/// (a body that returns ends with status 0); nothing it leaves behind, open
/// files, memory or state of the tool's modules, reaches this process.
template <typename Body>
child_ending run_in_child(script& s, Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    detail::child_report_fd = fds[1];
    install(s);
    platform::sys.exit = detail::exit_to_parent;
    body();
    detail::exit_to_parent(0);
  }
  ::close(fds[1]);
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  child_ending e;
  detail::account_reader reader{bytes};
  detail::each_account_field(e, reader);
  if (!reader.ok || reader.at != bytes.size()) {
    e = child_ending{};
    e.err = "(the child sent no whole account of its run)";
  }
  e.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return e;
}
#endif

}  // namespace harness
