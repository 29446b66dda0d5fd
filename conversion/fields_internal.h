// The value field's powers of ten, for fields.cpp and the test that
// recomputes them only.
#pragma once

#include <cstdint>

namespace fields {

/// sig = hi * 2^64 + lo lies in [2^127, 2^128) and is 10^s / 2^exp2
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
