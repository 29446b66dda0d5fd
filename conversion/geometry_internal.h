// The geometry's steps below the shape, for geometry.cpp and its tests
// only: the grid step, the wide values every step rounds to, and the two
// steps of a node count.
#pragma once

#include <cstdint>

namespace geometry {

/// The grid step: the single-precision value nearest to 0.1 (0x3DCCCCCD).
inline constexpr float STEP = 0x1.99999ap-4f;

/// A value with a 64-bit significand: (-1)^neg * sig * 2^exp when finite,
/// where sig == 0 is a zero of that sign. sig and exp are unused otherwise.
struct wide_real {
  enum kind_t : uint8_t { FINITE, AN_INFINITY, NOT_A_NUMBER };
  kind_t kind;
  bool neg;
  uint64_t sig;
  int32_t exp;
};

/// (high - low) / STEP, the difference and the quotient each rounded to a
/// 64-bit significand.
wide_real count_quotient(float low, float high);

/// Rounds a quotient to the nearest integer, halves away from zero: q + 0.5
/// or q - 0.5 rounded to a 64-bit significand, then truncated. A result
/// outside the 32-bit range, or NaN, gives INT32_MIN.
int32_t round_quotient(const wide_real& q);

}  // namespace geometry
