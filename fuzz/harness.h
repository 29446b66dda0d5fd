// Shared pieces of the fuzz harnesses: standard input fed from memory through
// the system-call seam, the writes captured, and the end of the process caught
// with a longjmp so that one process can run many inputs.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/reader.h"
#include "console/stop.h"
#include "platform/system.h"

namespace harness {

// ---- standard input -------------------------------------------------------

/// How the bytes of standard input arrive.
struct input_feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint32_t pieces = 0;     // 0: as much as asked; 1: one byte a call; else sizes from this seed
  int fail_call = -1;      // this read call fails with fail_errno (-1: none)
  int fail_errno = 0;
  int eintr_every = 0;     // nonzero: every n-th call is interrupted before it reads
  int calls = 0;
  uint32_t rng = 0;
};

inline input_feed feed;

inline void set_input(const uint8_t* data, size_t size, uint32_t pieces) {
  feed = input_feed{};
  feed.data = data;
  feed.size = size;
  feed.pieces = pieces;
  feed.rng = pieces * 2654435761u + 1;
}

inline ssize_t feed_read(int fd, void* buf, size_t count) {
  if (fd != 0) {
    errno = EBADF;
    return -1;
  }
  int call = feed.calls++;
  if (feed.eintr_every > 0 && call % feed.eintr_every == 0) {
    errno = EINTR;
    return -1;
  }
  if (call == feed.fail_call) {
    errno = feed.fail_errno;
    return -1;
  }
  size_t n = feed.size - feed.pos;
  if (n > count) n = count;
  if (feed.pieces == 1) {
    if (n > 1) n = 1;
  } else if (feed.pieces > 1) {
    // Uneven pieces of 1 to 16 bytes, the same sequence for the same seed.
    feed.rng = feed.rng * 1103515245u + 12345u;
    size_t piece = 1 + ((feed.rng >> 16) & 15);
    if (n > piece) n = piece;
  }
  if (n > 0) std::memcpy(buf, feed.data + feed.pos, n);
  feed.pos += n;
  return static_cast<ssize_t>(n);
}

// ---- the end of the process -----------------------------------------------

inline std::jmp_buf exit_point;
inline int exit_status = -1;

[[noreturn]] inline void catch_exit(int status) {
  exit_status = status;
  std::longjmp(exit_point, 1);
}

/// Runs body(arg); true when it ended the process (status in exit_status).
/// Nothing between here and the longjmp may own an object with a destructor.
inline bool ends(void (*body)(void*), void* arg) {
  exit_status = -1;
  if (setjmp(exit_point) != 0) return true;
  body(arg);
  return false;
}

// ---- reports ----------------------------------------------------------------

inline std::string locus(int statement) {
  return "At line " + std::to_string(statement) + " of file quelmorn.v2\n";
}

inline std::string report(int statement, const std::string& message) {
  return locus(statement) + "Orvane runtime error: " + message + "\n";
}

/// The kinds of item list the conversion run reads, with their statements.
enum list_kind { LIST_NAME, LIST_PAIR, LIST_HEADER };

inline list_kind kind_of(int statement) {
  return statement == stop::STMT_READ_NAME ? LIST_NAME : statement == stop::STMT_READ_HEADER ? LIST_HEADER : LIST_PAIR;
}

/// Is message one that a read of this kind may end with? os_errno, when
/// nonzero, is the error a failing read call was made to give.
inline bool read_message_allowed(list_kind kind, const std::string& message, int os_errno) {
  if (message == "End of file") return true;
  if (os_errno != 0 && message == std::strerror(os_errno)) return true;
  const int items = kind == LIST_PAIR ? 2 : 1;
  for (int item = 1; item <= items; ++item) {
    const std::string n = std::to_string(item);
    if (message == "Zero repeat count in item " + n + " of list input") return true;
    if (message == "Repeat count overflow in item " + n + " of list input") return true;
    switch (kind) {
      case LIST_NAME:
        if (message == "Invalid string input in item " + n) return true;
        break;
      case LIST_PAIR:
        if (message == "Bad real number in item " + n + " of list input") return true;
        if (message == "Range error during floating point read") return true;
        break;
      case LIST_HEADER:
        if (message == "Bad integer for item " + n + " in list input") return true;
        if (message == "Integer overflow while reading item " + n) return true;
        break;
    }
  }
  return false;
}

/// Splits a run-time error report into its statement and message; false when
/// text is not exactly one such report.
inline bool parse_report(const std::string& text, int& statement, std::string& message) {
  static const char head[] = "At line ";
  static const char mid[] = " of file quelmorn.v2\nOrvane runtime error: ";
  if (text.compare(0, sizeof head - 1, head) != 0) return false;
  size_t p = sizeof head - 1;
  size_t digits = p;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == p || digits - p > 3) return false;
  statement = std::stoi(text.substr(p, digits - p));
  if (text.compare(digits, sizeof mid - 1, mid) != 0) return false;
  size_t m = digits + sizeof mid - 1;
  size_t nl = text.find('\n', m);
  if (nl == std::string::npos || nl + 1 != text.size()) return false;
  message = text.substr(m, nl - m);
  return true;
}

/// Bytes made printable for a failure message.
inline std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

/// A broken expectation: the harness aborts so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  platform::restore_defaults();
  std::fprintf(stderr, "\nharness check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace harness
