// What the fuzz harnesses check beyond the shared test harness: the reports a
// read may end with, and a failure that keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/stop.h"
#include "harness/expected.h"
#include "harness/scripted.h"
#include "platform/system.h"

namespace harness {

/// The kinds of item list the conversion run reads, with their statements.
enum list_kind { LIST_NAME, LIST_PAIR, LIST_HEADER };

inline list_kind kind_of(int statement) {
  return statement == stop::STMT_READ_NAME ? LIST_NAME : statement == stop::STMT_READ_HEADER ? LIST_HEADER : LIST_PAIR;
}

/// Is message one that a read of this kind may end with? os_errno, when
/// nonzero, is the error a failing read call was made to give.
inline bool read_message_allowed(list_kind kind, const std::string& message, int os_errno) {
  if (message == expected::END_OF_FILE) return true;
  if (os_errno != 0 && message == expected::system_text(os_errno)) return true;
  const int items = kind == LIST_PAIR ? 2 : 1;
  for (int item = 1; item <= items; ++item) {
    if (message == expected::zero_repeat(item) || message == expected::repeat_overflow(item)) return true;
    switch (kind) {
      case LIST_NAME:
        if (message == expected::bad_string(item)) return true;
        break;
      case LIST_PAIR:
        if (message == expected::bad_real(item) || message == expected::RANGE_ERROR) return true;
        break;
      case LIST_HEADER:
        if (message == expected::bad_integer(item) || message == expected::integer_overflow(item)) return true;
        break;
    }
  }
  return false;
}

/// Bytes made printable for a failure message.
inline std::string shown(const std::string& s) {
  std::string out;
  for (char raw : s) {
    const unsigned char c = static_cast<unsigned char>(raw);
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
