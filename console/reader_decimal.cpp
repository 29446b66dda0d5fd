// The decimal conversion of the reader's value text, which the grammar has
// checked already: an integer by accumulation, a real through the nearest
// double and then to float.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "console/reader_internal.h"
#include "console/stop.h"

// The decimal-to-double step: std::from_chars for double where the C++
// library has it (the build checks), else the C library's strtod, which reads
// a point whatever the locale because the program never calls setlocale.
#ifndef QUELMORN_FROM_CHARS_DOUBLE
#define QUELMORN_FROM_CHARS_DOUBLE 1
#endif

namespace reader {

static const char RANGE_ERROR[] = "Range error during floating point read";

// The value text holds digits only. Accumulation stops at the first digit
// past the limit, so any number of (leading) digits is safe.
int32_t convert_integer(int32_t limit, const char* overflow_message) {
  int64_t v = 0;
  for (size_t i = 0; i < rs.value_used; ++i) {
    v = v * 10 + (rs.value_text[i] - '0');
    if (v > limit) fail_value(overflow_message);
  }
  return static_cast<int32_t>(v);
}

// The value text holds an optional sign, digits with at most one point and
// possibly 'e', a sign and digits. The range rule is ours, not the library's:
// a nonzero decimal whose nearest double is infinite, or below the smallest
// normal double (subnormal or zero), is a range error.
float convert_real() {
  const char* text = rs.value_text;
  const char* const end = text + rs.value_used;
  bool digits = false;
  bool nonzero = false;
  for (const char* p = text; p != end && *p != 'e'; ++p) {
    if (is_digit(*p)) digits = true;
    if (is_digit(*p) && *p != '0') nonzero = true;
  }
  if (!digits) return 0.0f;
  if (!nonzero) return *text == '-' ? -0.0f : 0.0f;  // whatever the exponent
#if QUELMORN_FROM_CHARS_DOUBLE
  if (*text == '+') ++text;  // from_chars takes no leading plus
  double d = 0.0;
  const std::from_chars_result r = std::from_chars(text, end, d);
  // Out of range there means an infinite or zero nearest double.
  if (r.ec == std::errc::result_out_of_range) fail_value(RANGE_ERROR);
  QUELMORN_CHECK(r.ec == std::errc() && r.ptr == end, "real value text not converted");
#else
  push_char('\0');
  --rs.value_used;
  text = rs.value_text;  // push_char may have moved it
  char* stop_at = nullptr;
  // errno is not consulted: C libraries differ on when they call a result
  // out of range, and the rule below decides alone.
  const double d = std::strtod(text, &stop_at);
  QUELMORN_CHECK(stop_at == text + rs.value_used, "real value text not converted");
#endif
  const double magnitude = d < 0.0 ? -d : d;
  if (magnitude < std::numeric_limits<double>::min() || magnitude > std::numeric_limits<double>::max())
    fail_value(RANGE_ERROR);
  // Rounded twice on purpose: decimal to double, then double to float.
  return static_cast<float>(d);
}

}  // namespace reader
