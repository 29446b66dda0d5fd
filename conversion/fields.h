// The three fields of a data line from exact integer arithmetic: the same
// characters as write_float gives for F9_2, F8_2 and E11_5, without a printf
// conversion per value. write_float stays the reference they are checked
// against.
#pragma once

#include <cstdint>

namespace fields {

/// Exactly 11 characters, those of write_float(E11_5, value, out).
void write_e11_5(float value, char* out);
/// Exactly 9 characters, those of write_float(F9_2, value, out).
void write_f9_2(float value, char* out);
/// Exactly 8 characters, those of write_float(F8_2, value, out).
void write_f8_2(float value, char* out);

/// The powers of ten the value field scales by, for tests that recompute
/// them: sig = hi * 2^64 + lo lies in [2^127, 2^128) and is 10^s / 2^exp2
/// rounded up, so (sig - 1) * 2^exp2 < 10^s <= sig * 2^exp2.
struct pow10_entry {
  uint64_t hi;
  uint64_t lo;
  int exp2;
};
inline constexpr int POW10_MIN = -35;
inline constexpr int POW10_MAX = 49;
/// The entry for s in [POW10_MIN, POW10_MAX].
pow10_entry pow10_of(int s);

}  // namespace fields
