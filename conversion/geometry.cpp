#include "conversion/geometry.h"

#include <bit>

#include "conversion/float_bits.h"
#include "conversion/geometry_internal.h"
#include "conversion/uint128.h"

// Each step is one rounding of an exact result to 64 significant bits, ties
// to even, as an x87 long double does it, done in 128-bit integers. A sum
// puts the larger operand's significand with its top bit at bit TOP and
// shifts the smaller one right beside it; bits shifted out are ORed into bit
// 0 ("jammed"). A jam never changes a rounding that drops two or more bits:
// the true value and the jammed one lie strictly between the same two
// neighbouring even integers, and every rounding boundary (a representable
// value or a midpoint) is even. Here a jam happens only when the smaller
// operand lies 63 bits or more below, so the sum keeps its top bit at TOP - 1
// or higher and the rounding drops 61 bits or more; the jammed quotient drops
// 39 or more, the jammed |q| + 0.5 30 or more.

namespace geometry {

namespace {

using uint128::bit_width;
using uint128::u128;
using float_bits::bits_of;
using float_bits::FLOAT_EXP_BIAS;
using float_bits::FLOAT_EXP_MASK;
using float_bits::FLOAT_FRACTION_BITS;
using float_bits::FLOAT_FRACTION_MASK;
using float_bits::FLOAT_MIN_EXP;
using float_bits::FLOAT_QUIET_BIT;
using float_bits::FLOAT_SIGN_BIT;
using float_bits::FLOAT_SIGNIFICAND_BITS;
using float_bits::from_bits;

// STEP = STEP_SIG * 2^STEP_EXP.
constexpr uint32_t STEP_SIG = 13421773;
constexpr int STEP_EXP = -27;
static_assert(STEP == static_cast<float>(STEP_SIG) * 0x1p-27f);

// Top bit of the larger operand of a sum: the sum of two such values stays
// below 2^127, so no rounding carry can overflow.
constexpr int TOP = 125;

int width(uint64_t v) { return static_cast<int>(std::bit_width(v)); }
int width(u128 v) { return bit_width(v); }

// Drops the low `drop` bits of v (0 < drop < 128), to nearest, ties to even;
// the result keeps v's scale. Needs v < 2^127 so that a carry fits.
u128 round_off(u128 v, int drop) {
  const u128 unit = u128{1} << drop;
  const u128 rest = v & (unit - 1);
  const u128 half = unit >> 1;
  u128 kept = v - rest;
  if (rest > half || (rest == half && (kept & unit) != 0)) kept += unit;
  return kept;
}

// v * 2^e (v != 0, below 2^127) rounded to a 64-bit significand.
wide_real to_wide(bool neg, u128 v, int e) {
  const int w = width(v);
  if (w > 64) {
    const int drop = w - 64;
    v = round_off(v, drop) >> drop;
    e += drop;
    if (uint128::high64(v) != 0) {  // carried to 2^64
      v >>= 1;
      ++e;
    }
  }
  return {wide_real::FINITE, neg, uint128::low64(v), e};
}

bool is_nan(float f) {
  const uint32_t b = bits_of(f);
  return (b & FLOAT_EXP_MASK) == FLOAT_EXP_MASK && (b & FLOAT_FRACTION_MASK) != 0;
}

// A float's sign, significand and exponent; false for an infinity or NaN.
bool float_parts(float f, bool& neg, uint64_t& sig, int& exp) {
  const uint32_t b = bits_of(f);
  if (float_bits::biased_exponent(b) == float_bits::FLOAT_BIASED_MAX) return false;
  neg = (b & FLOAT_SIGN_BIT) != 0;
  const float_bits::float_magnitude m = float_bits::magnitude_of(b);
  sig = m.sig;
  exp = m.exp;
  return true;
}

// a + b for finite a = (-1)^na * ma * 2^ea and b likewise, rounded to a
// 64-bit significand. An exact zero is +0, except -0 + -0.
wide_real sum64(bool na, uint64_t ma, int ea, bool nb, uint64_t mb, int eb) {
  if (ma == 0 && mb == 0) return {wide_real::FINITE, na && nb, 0, 0};
  if (mb == 0) return {wide_real::FINITE, na, ma, ea};
  if (ma == 0) return {wide_real::FINITE, nb, mb, eb};
  const int ta = ea + width(ma) - 1;  // exponents of the top bits
  const int tb = eb + width(mb) - 1;
  const uint64_t fa = ma << (64 - width(ma));  // significands, top bit at 63
  const uint64_t fb = mb << (64 - width(mb));
  const bool a_larger = ta > tb || (ta == tb && fa >= fb);
  const int d = a_larger ? ta - tb : tb - ta;
  const u128 big = u128{a_larger ? fa : fb} << (TOP - 63);
  u128 small = u128{a_larger ? fb : fa} << (TOP - 63);
  if (d > TOP) {
    small = 1;
  } else if (d > 0) {
    const bool lost = (small & ((u128{1} << d) - 1)) != 0;
    small = (small >> d) | (lost ? 1 : 0);
  }
  const u128 t = na == nb ? big + small : big - small;
  if (t == 0) return {wide_real::FINITE, false, 0, 0};
  return to_wide(a_larger ? na : nb, t, (a_larger ? ta : tb) - TOP);
}

// n * STEP, rounded to a 64-bit significand (exact for |n| < 2^40).
wide_real step_multiple(int64_t n) {
  const bool neg = n < 0;
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (mag == 0) return {wide_real::FINITE, false, 0, 0};
  return to_wide(neg, uint128::mul_64x64(mag, STEP_SIG), STEP_EXP);
}

// A finite value rounded to float, ties to even: 24 significant bits, none
// below 2^-149; an infinity past the largest float.
float to_float(const wide_real& v) {
  uint32_t b = 0;
  if (v.sig != 0) {
    uint64_t m = v.sig;
    int e = v.exp;
    int drop = width(v.sig) - FLOAT_SIGNIFICAND_BITS;
    if (e + drop < FLOAT_MIN_EXP) drop = FLOAT_MIN_EXP - e;
    if (drop > 64) {
      m = 0;  // below half of 2^-149
    } else if (drop == 64) {
      m = m > uint64_t{1} << 63 ? 1 : 0;  // a tie goes to the even 0
      e += drop;
    } else if (drop > 0) {
      const uint64_t unit = uint64_t{1} << drop;
      const uint64_t rest = m & (unit - 1);
      const uint64_t half = unit >> 1;
      m >>= drop;
      if (rest > half || (rest == half && (m & 1) != 0)) ++m;
      e += drop;
    }
    if ((m >> FLOAT_SIGNIFICAND_BITS) != 0) {  // carried to 2^24
      m >>= 1;
      ++e;
    }
    if (m != 0) {
      const int w = width(m);
      const int top = e + w - 1;
      if (top > FLOAT_EXP_BIAS) {
        b = FLOAT_EXP_MASK;
      } else if (top >= 1 - FLOAT_EXP_BIAS) {
        b = static_cast<uint32_t>(top + FLOAT_EXP_BIAS) << FLOAT_FRACTION_BITS |
            (static_cast<uint32_t>(m << (FLOAT_SIGNIFICAND_BITS - w)) & FLOAT_FRACTION_MASK);
      } else {
        b = static_cast<uint32_t>(m << (e - FLOAT_MIN_EXP));  // subnormal: e >= -149 here
      }
    }
  }
  return from_bits(v.neg ? b | FLOAT_SIGN_BIT : b);
}

// base + n * STEP, or base - n * STEP.
float offset_node(float base, int64_t n, bool subtract) {
  bool neg = false;
  uint64_t sig = 0;
  int exp = 0;
  if (!float_parts(base, neg, sig, exp)) {
    // An infinity stays; a NaN comes back quiet, its sign and payload kept.
    const uint32_t b = bits_of(base);
    return (b & FLOAT_FRACTION_MASK) != 0 ? from_bits(b | FLOAT_QUIET_BIT) : base;
  }
  // The usual case: both terms whole multiples of 2^-27 below 2^63, so the
  // exact sum is one 64-bit addition and needs no rounding to 64 bits.
  const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (exp >= STEP_EXP && exp <= STEP_EXP + 39 && mag < uint64_t{1} << 39) {
    const uint64_t a = sig << (exp - STEP_EXP);
    const uint64_t p = mag * STEP_SIG;
    const bool p_neg = (n < 0) != subtract;
    if (neg == p_neg) return to_float({wide_real::FINITE, neg, a + p, STEP_EXP});
    if (a == p) return 0.0f;  // x - x is +0
    return to_float(a > p ? wide_real{wide_real::FINITE, neg, a - p, STEP_EXP}
                          : wide_real{wide_real::FINITE, p_neg, p - a, STEP_EXP});
  }
  const wide_real p = step_multiple(n);
  return to_float(sum64(neg, sig, exp, p.neg != subtract, p.sig, p.exp));
}

}  // namespace

wide_real count_quotient(float low, float high) {
  constexpr wide_real NOT_A_NUMBER = {wide_real::NOT_A_NUMBER, false, 0, 0};
  bool ln = false, hn = false;
  uint64_t ls = 0, hs = 0;
  int le = 0, he = 0;
  const bool low_finite = float_parts(low, ln, ls, le);
  const bool high_finite = float_parts(high, hn, hs, he);
  if (is_nan(low) || is_nan(high)) return NOT_A_NUMBER;
  if (!high_finite) {
    if (!low_finite && (bits_of(low) & FLOAT_SIGN_BIT) == (bits_of(high) & FLOAT_SIGN_BIT)) return NOT_A_NUMBER;
    return {wide_real::AN_INFINITY, (bits_of(high) & FLOAT_SIGN_BIT) != 0, 0, 0};
  }
  if (!low_finite) return {wide_real::AN_INFINITY, (bits_of(low) & FLOAT_SIGN_BIT) == 0, 0, 0};

  const wide_real diff = sum64(hn, hs, he, !ln, ls, le);
  if (diff.sig == 0) return diff;  // a zero over STEP keeps its sign
  // The significand, top bit at 126, over STEP_SIG: a quotient of 103 bits
  // or more, the remainder jammed into its lowest bit.
  const int shift = 127 - width(diff.sig);
  const uint128::quotient_and_remainder d = uint128::divide(u128{diff.sig} << shift, STEP_SIG);
  u128 quo = d.quotient;
  if (d.remainder != 0) quo |= 1;
  return to_wide(diff.neg, quo, diff.exp - shift - STEP_EXP);
}

int32_t round_quotient(const wide_real& q) {
  if (q.kind != wide_real::FINITE) return INT32_MIN;
  if (q.sig == 0) return 0;  // 0 - 0.5 truncates to 0
  if (q.exp + width(q.sig) - 1 >= 32) return INT32_MIN;  // |q| >= 2^32
  // |q| in units of 2^-FRAC (at most 2^126), bits below jammed into bit 0.
  constexpr int FRAC = 94;
  const int shift = q.exp + FRAC;
  u128 a;
  if (shift >= 0) {
    a = u128{q.sig} << shift;
  } else if (shift > -64) {
    const bool lost = (q.sig & ((uint64_t{1} << -shift) - 1)) != 0;
    a = u128{q.sig >> -shift} | (lost ? 1 : 0);
  } else {
    a = 1;
  }
  u128 s = a + (u128{1} << (FRAC - 1));  // |q| + 0.5, so 94 bits or more
  s = round_off(s, width(s) - 64);
  const uint64_t t = uint128::low64(s >> FRAC);  // |q ± 0.5| truncated, below 2^33
  if (q.neg) return t <= uint64_t{1} << 31 ? static_cast<int32_t>(-static_cast<int64_t>(t)) : INT32_MIN;
  return t <= INT32_MAX ? static_cast<int32_t>(t) : INT32_MIN;
}

grid_shape compute_shape(float xmin, float xmax, float ymin, float ymax) {
  grid_shape g;
  g.nx = int64_t{round_quotient(count_quotient(xmin, xmax))} + 1;
  g.ny = int64_t{round_quotient(count_quotient(ymin, ymax))} + 1;
  g.npts = g.nx * g.ny;  // at most 2^62 in magnitude: exact
  return g;
}

float node_x(float xmin, int64_t column) { return offset_node(xmin, column, false); }

float node_y(float ymax, int64_t q) { return offset_node(ymax, q, true); }

}  // namespace geometry
