// Unit-test support: scripted system calls through the system-call seam, the
// report text on standard error, and the end of the process caught.
#pragma once

#include <csetjmp>
#include <functional>
#include <string>
#include <vector>

#include "console/stop.h"
#include "expected.h"
#include "platform/system.h"

namespace support {

/// What the scripted write calls saw and how they answer.
struct write_script {
  std::string err;                  // bytes written to fd 2
  std::vector<std::string> calls;   // every write to another fd, in order
  std::string delivered;            // bytes accepted on those fds
  int fail_after_calls = -1;        // from this call on, fail with fail_errno
  int fail_errno = 0;
  size_t max_per_call = 0;          // nonzero: accept at most this many bytes a call
  bool eintr_first = false;         // each call is interrupted once before it works
  bool pass_through = false;        // really write what is accepted
};

inline write_script* script = nullptr;

inline ssize_t scripted_write(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  if (fd == 2) {
    script->err.append(p, count);
    return static_cast<ssize_t>(count);
  }
  static bool interrupted = false;
  if (script->eintr_first && !interrupted) {
    interrupted = true;
    errno = EINTR;
    return -1;
  }
  interrupted = false;
  script->calls.emplace_back(p, count);
  if (script->fail_after_calls >= 0 && static_cast<int>(script->calls.size()) > script->fail_after_calls) {
    errno = script->fail_errno;
    return -1;
  }
  size_t n = count;
  if (script->max_per_call != 0 && n > script->max_per_call) n = script->max_per_call;
  if (script->pass_through) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) return w;
    n = static_cast<size_t>(w);
  }
  script->delivered.append(p, n);
  return static_cast<ssize_t>(n);
}

/// How a body ended: returned normally, or through the exit path.
struct ending {
  bool ended = false;
  int status = -1;
};

inline std::jmp_buf exit_point;
inline int exit_status = -1;

[[noreturn]] inline void catch_exit(int status) {
  exit_status = status;
  std::longjmp(exit_point, 1);
}

/// Runs body with the scripted writes; the process end jumps back here.
/// Keep body free of objects with destructors: a jump skips them.
inline ending run_until_end(write_script& s, void (*body)()) {
  script = &s;
  platform::sys.write = scripted_write;
  platform::sys.exit = catch_exit;
  ending e;
  if (setjmp(exit_point) == 0) {
    body();
  } else {
    e.ended = true;
    e.status = exit_status;
  }
  platform::restore_defaults();
  script = nullptr;
  return e;
}

using expected::report;

}  // namespace support
