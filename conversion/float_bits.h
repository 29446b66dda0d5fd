// A single-precision float's layout, in one place for the fields, the
// geometry and the byte order: the sign, the biased exponent and the
// fraction of the 32-bit pattern, and the pattern itself from std::bit_cast.
#pragma once

#include <bit>
#include <cstdint>

namespace float_bits {

inline constexpr int FLOAT_FRACTION_BITS = 23;
/// The significand's bits with the leading 1 that a normal value does not store.
inline constexpr int FLOAT_SIGNIFICAND_BITS = FLOAT_FRACTION_BITS + 1;
inline constexpr uint32_t FLOAT_SIGN_BIT = 0x80000000u;
inline constexpr uint32_t FLOAT_EXP_MASK = 0x7F800000u;
inline constexpr uint32_t FLOAT_FRACTION_MASK = 0x007FFFFFu;
/// The leading 1 of a normal value's significand, not stored.
inline constexpr uint32_t FLOAT_HIDDEN_BIT = 0x00800000u;
/// The fraction's top bit: set in a quiet NaN.
inline constexpr uint32_t FLOAT_QUIET_BIT = 0x00400000u;
/// The biased exponent of the infinities and NaN.
inline constexpr uint32_t FLOAT_BIASED_MAX = 0xFF;
/// The biased exponent of 1.0: a normal value's top bit stands at
/// 2^(biased - FLOAT_EXP_BIAS).
inline constexpr int FLOAT_EXP_BIAS = 127;
/// A normal value is (fraction | hidden bit) * 2^(biased - FLOAT_EXP_OFFSET);
/// a subnormal one, biased 0, is fraction * 2^FLOAT_MIN_EXP.
inline constexpr int FLOAT_EXP_OFFSET = FLOAT_EXP_BIAS + FLOAT_FRACTION_BITS;
inline constexpr int FLOAT_MIN_EXP = 1 - FLOAT_EXP_OFFSET;
static_assert(FLOAT_SIGN_BIT == (FLOAT_EXP_MASK | FLOAT_FRACTION_MASK) + 1 &&
                  FLOAT_EXP_MASK == FLOAT_BIASED_MAX << FLOAT_FRACTION_BITS &&
                  FLOAT_HIDDEN_BIT == FLOAT_FRACTION_MASK + 1 && FLOAT_QUIET_BIT == FLOAT_HIDDEN_BIT >> 1,
              "the fields tile the 32-bit pattern");

constexpr uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
constexpr float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

constexpr uint32_t biased_exponent(uint32_t bits) { return (bits & FLOAT_EXP_MASK) >> FLOAT_FRACTION_BITS; }

/// The magnitude of a finite float as sig * 2^exp, sig below 2^24: zero and
/// the subnormals keep their fraction and FLOAT_MIN_EXP.
struct float_magnitude {
  uint32_t sig;
  int exp;
};
constexpr float_magnitude magnitude_of(uint32_t bits) {
  const uint32_t biased = biased_exponent(bits);
  const uint32_t fraction = bits & FLOAT_FRACTION_MASK;
  if (biased == 0) return {fraction, FLOAT_MIN_EXP};
  return {fraction | FLOAT_HIDDEN_BIT, static_cast<int>(biased) - FLOAT_EXP_OFFSET};
}

}  // namespace float_bits
