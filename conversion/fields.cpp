// Exact integer versions of the data line's three fields.
//
// Value field: a finite nonzero float is m * 2^e2 with 2^23 <= m < 2^24 once
// subnormals are normalised. With k = floor(log10 v), F = v * 10^(4 - k) lies
// in [10^4, 10^5); its integer part and the rest, compared with one half
// (ties to even), give the five digits.
//
// Normal floats take a path without a branch on the value: one look-up by
// the pattern's top 9 bits, one compare, one 64-bit multiply, one test.
// Within a binary exponent k is k0 = floor(log10 2^b) or k0 + 1, and one
// threshold on the pattern tells which. The threshold stands where v reaches
// 99999.5 * 10^(k0 - 4), not 10^(k0 + 1): below it F < 99999.5 never rounds
// up to 10^5, and from it on F >= 9999.95 at k0 + 1, which rounds to 10000
// with the exponent a carry would have given, so no carry ever happens
// there. F comes from m, shifted, times the top 51 bits of 10^(4 - k), with
// 32 bits after the point and less than 2 units below the true F (or 2^-77
// of a unit above it); unless its rest lies within a few units of one half,
// it rounds as the true F does. Those undecided values, and zero,
// subnormals, infinities and NaN, whose table entries give a sum that is
// undecided by construction, take the rare path, where F is formed again
// exactly, in fixed point with FRACTION_BITS bits after the point from the
// whole 128-bit power.
//
// Why the exact form is exact: the power is rounded up by less than 2^-127 of
// itself and the product is truncated once and then raised by one unit, so
// the computed F is above the true one by less than 3 units of 2^-110. The
// true F is m * 5^s * 2^(e2 + s) for s >= 0, a multiple of 2^-107 at the
// finest (the largest floats of the lowest binary exponent), and for s < 0 a
// fraction whose odd denominator is at most 5^35, so it never lies within
// 2^-107 of a half or an integer that it is not equal to. A computed rest
// within a few units above one half is therefore an exact tie, and the
// integer part is never off by one. The exhaustive check over all 2^32
// patterns, against the reference and against an exact decimal expansion,
// confirms both paths.
//
// Fixed-point fields: below 2^20 (beyond it both fields are asterisks) a
// value is m * 2^-j with j >= 4, so 100 * |v| rounded half away from zero is
// (100 m + 2^(j-1)) >> j, exact in 64 bits.
#include "conversion/fields.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "conversion/fields_internal.h"
#include "conversion/float_bits.h"
#include "conversion/uint128.h"

namespace fields {

namespace {

using uint128::bit_width;
using uint128::u128;
using float_bits::FLOAT_EXP_OFFSET;
using float_bits::FLOAT_FRACTION_BITS;
using float_bits::FLOAT_FRACTION_MASK;
using float_bits::FLOAT_HIDDEN_BIT;
using float_bits::FLOAT_SIGN_BIT;

constexpr int FRACTION_BITS = 110;
// A computed rest at most this many units above one half is an exact tie.
constexpr u128 TIE_WINDOW = 4;
constexpr u128 HALF = u128{1} << (FRACTION_BITS - 1);
constexpr u128 REST_MASK = (u128{1} << FRACTION_BITS) - 1;

constexpr u128 pow5(int t) {
  u128 p = 1;
  for (int i = 0; i < t; ++i) p *= 5;
  return p;
}

// 10^s rounded up to a 128-bit significand: exact for s >= 0 (5^49 < 2^128),
// 2^n / 5^t by long division for s = -t.
constexpr pow10_entry make_pow10(int s) {
  u128 sig = 0;
  int exp2 = 0;
  if (s >= 0) {
    const u128 p = pow5(s);
    const int shift = 128 - bit_width(p);
    sig = p << shift;
    exp2 = s - shift;
  } else {
    const int t = -s;
    const u128 d = pow5(t);
    const int n = 127 + bit_width(d);
    u128 rem = 1;
    for (int i = 0; i < n; ++i) {
      rem <<= 1;
      sig <<= 1;
      if (rem >= d) {
        rem -= d;
        sig |= 1;
      }
    }
    if (rem != 0) ++sig;
    exp2 = -t - n;
  }
  return {uint128::high64(sig), uint128::low64(sig), exp2};
}

constexpr auto POW10 = [] {
  std::array<pow10_entry, POW10_MAX - POW10_MIN + 1> table{};
  for (int s = POW10_MIN; s <= POW10_MAX; ++s) table[static_cast<size_t>(s - POW10_MIN)] = make_pow10(s);
  return table;
}();

constexpr const pow10_entry& power(int s) { return POW10[static_cast<size_t>(s - POW10_MIN)]; }

// floor(b * log10 2) for the binary exponents of float.
constexpr int floor_log10_pow2(int b) { return (b * 78913) >> 18; }

// Right shift that takes m * sig to F in fixed point.
constexpr int shift_for(int s, int e2) { return -(power(s).exp2 + e2 + FRACTION_BITS); }

// 2^b >= 10^k, exactly.
constexpr bool pow2_reaches_pow10(int b, int k) {
  if (k >= 0) return b - k >= 0 && (u128{1} << (b - k)) >= pow5(k);
  return k - b <= 0 || pow5(-k) >= (u128{1} << (k - b));
}

// The value field's k runs from -45 (the smallest subnormal) to 38, and to
// 39 for the second step of the largest binary exponent.
constexpr int K_MIN = -45;
constexpr int K_MAX = 39;
static_assert(4 - K_MAX >= POW10_MIN && 4 - K_MIN <= POW10_MAX);

// What write_e11_5 relies on, for every binary exponent b of a normalised
// value (2^b <= v < 2^(b+1)): the estimate of k is floor(log10 2^b), so the
// true k is it or one more; the exact product's shift r of either power
// lies in [23, 63], so that the quick shift 63 - r lies in [0, 40].
constexpr bool value_field_plan_holds() {
  for (int b = float_bits::FLOAT_MIN_EXP; b <= float_bits::FLOAT_EXP_BIAS; ++b) {  // the top bits of every finite float
    const int k = floor_log10_pow2(b);
    if (!pow2_reaches_pow10(b, k) || pow2_reaches_pow10(b, k + 1)) return false;
    if (k < K_MIN || k + 1 > K_MAX) return false;
    for (int t : {4 - k, 3 - k}) {
      const int r = shift_for(t, b - FLOAT_FRACTION_BITS);
      if (r < 23 || r > 63) return false;
    }
  }
  for (const pow10_entry& p : POW10)
    if ((p.hi >> 63) != 1) return false;
  return true;
}
static_assert(value_field_plan_holds());
static_assert(FRACTION_BITS + 18 <= 128, "F below 2 * 10^5 must fit with its fraction");

// Infinities and NaN by width (4 to 8: Inf, 9 or more: Infinity).
template <int W>
void write_not_finite(bool negative, bool nan, char* out) {
  std::memset(out, ' ', W);
  if (nan) {
    std::memcpy(out + W - 3, "NaN", 3);
  } else if (W < 9) {
    std::memcpy(out + W - 3, "Inf", 3);
    out[W - 4] = negative ? '-' : '+';
  } else {
    std::memcpy(out + W - 8, "Infinity", 8);
    out[W - 9] = negative ? '-' : '+';
  }
}

// (m * 10^s * 2^e2) in fixed point, floor plus one unit: never below the
// exact value and less than 3 units above it.
inline u128 scaled(uint32_t m, int e2, int s) {
  const pow10_entry& p = power(s);
  const u128 lo = uint128::mul_64x64(m, p.lo);
  const u128 hi = uint128::mul_64x64(m, p.hi) + uint128::high64(lo);
  const int r = shift_for(s, e2);
  return ((hi << (64 - r)) | (uint128::low64(lo) >> r)) + 1;
}

// The quick product: the top 51 bits of the power, sig >> QUICK_CUT, and
// (m << t) * that >> 64 with t = 63 - r (r the shift of the exact product)
// give F with 32 bits after the point, from one multiply and no double-word
// shift; m << t stays below 2^64 for t <= 40. Cutting the power and the
// product loses less than 2 units of 2^-32, and the power's rounding up adds
// less than 2^-77 of a unit, so the quick value lies in (F - 2, F + 2^-77].
// Unless its rest lies in [HALF - 4, HALF + 1] it is on the same side of one
// half as the true rest, and an integer part off by one only comes with a
// rest near 0 or near 1, which round to the same.
constexpr int QUICK_BITS = 32;
constexpr int QUICK_CUT = 128 - 51;
constexpr uint64_t QUICK_HALF = uint64_t{1} << (QUICK_BITS - 1);
static_assert(FRACTION_BITS - 65 - (QUICK_CUT - 64) == QUICK_BITS, "the quick shift of the exact product's shift");
static_assert(QUICK_BITS + 18 <= 64, "F below 2 * 10^5 must fit a 64-bit word with its fraction");

// Adding QUICK_HALF + 4 rounds half up and moves the undecided rests to
// [0, QUICK_UNDECIDED] of the sum's low word.
constexpr uint64_t QUICK_ROUND = QUICK_HALF + 4;
constexpr uint32_t QUICK_UNDECIDED = 5;

constexpr int quick_shift(int s, int e2) { return 63 - shift_for(s, e2); }

inline uint64_t quick_product(uint32_t m, uint64_t hi, int t) {
  return uint128::high64(uint128::mul_64x64(static_cast<uint64_t>(m) << t, hi));
}

// m * 2^e2 >= n * 10^j / 2, exactly, for m < 2^24, n < 2^18 and the
// exponents of floats: both sides as integers times a power of two.
constexpr bool reaches(uint64_t m, int e2, uint64_t n, int j) {
  u128 left = m;   // times 2^(e2 + 1), and 5^-j for j < 0
  u128 right = n;  // times 2^j, and 5^j for j >= 0
  if (j >= 0) right *= pow5(j);
  else left *= pow5(-j);
  const int sh = e2 + 1 - j;  // left * 2^sh >= right
  if (sh >= 0) return bit_width(left) + sh > 127 || (left << sh) >= right;
  return bit_width(right) - sh <= 127 && left >= (right << -sh);
}

// For each biased exponent: k is k0 = floor(log10 2^b) below the threshold
// and k0 + 1 from it on, where the threshold is the first bit pattern (sign
// cleared) whose value reaches 99999.5 * 10^(k0 - 4). With k0, F then stays
// below the half that would carry it to 10^5; with k0 + 1 it starts at
// 9999.95, which rounds to 10000 with the exponent part the carry would
// give. So the step, taken before the product, also settles the carry.
struct exponent_plan {
  uint32_t threshold;  // with the sign bit of the patterns it serves
  uint16_t k_index;    // k0 - K_MIN
  uint16_t start;      // "0." or "-."
};

// For each k: the quick power of 10^(4 - k), the quick shift less the
// biased exponent (63 - r = exp2 + 23 + biased), QUICK_ROUND and the
// exponent part, E, the sign and the two digits of k + 1. Two more entries
// serve the biased exponents 0 and 255: a zero power and a zero rounding
// term give a sum of 0, which is undecided, so those values leave by the
// same test as the undecided rests.
constexpr int K_COUNT = K_MAX - K_MIN + 1;
constexpr uint16_t RARE_LOW = K_COUNT;       // biased 0
// Biased 255, and the next entry for 0xffffffff, the one pattern that
// reaches the rare plans' threshold ~0.
constexpr uint16_t RARE_HIGH = K_COUNT + 1;

constexpr uint64_t HALF_BELOW_10_5 = 199999;  // 99999.5 * 2

// All that the value field reads, in one block so that one base address
// serves every table, and a table per quantity so that an index needs no
// shift of its own.
struct value_tables {
  uint64_t hi[K_COUNT + 3];
  uint64_t round[K_COUNT + 3];
  int32_t shift_base[K_COUNT + 3];
  char exponent[K_COUNT + 3][4];
  // By sign and biased exponent, the pattern's top 9 bits.
  exponent_plan plans[512];
  // The digits "000" to "999", and "00" to "99" as they are and moved up to
  // bytes 5 and 6, after "0.ddd": numbers whose low byte is the first
  // character, the next byte the second and so on, placed into words whose
  // bytes are stored in order.
  uint32_t triples[1000];
  uint64_t pairs_after_triple[100];
  uint16_t pairs[100];
};

constexpr value_tables make_value_tables() {
  value_tables t{};
  for (int k = K_MIN; k <= K_MAX; ++k) {
    const size_t i = static_cast<size_t>(k - K_MIN);
    const pow10_entry& p = power(4 - k);
    t.hi[i] = uint128::low64(uint128::make_u128(p.hi, p.lo) >> QUICK_CUT);
    t.round[i] = QUICK_ROUND;
    t.shift_base[i] = p.exp2 + FLOAT_FRACTION_BITS;
    const int x = k + 1;
    const int a = x < 0 ? -x : x;
    t.exponent[i][0] = 'E';
    t.exponent[i][1] = x < 0 ? '-' : '+';
    t.exponent[i][2] = static_cast<char>('0' + a / 10);
    t.exponent[i][3] = static_cast<char>('0' + a % 10);
  }
  t.shift_base[RARE_HIGH] = t.shift_base[RARE_HIGH + 1] = -255;
  const uint16_t starts[2] = {'0' | '.' << 8, '-' | '.' << 8};
  for (uint32_t sign = 0; sign < 2; ++sign) {
    t.plans[256 * sign] = {~0u, RARE_LOW, starts[sign]};
    t.plans[256 * sign + 255] = {~0u, RARE_HIGH, starts[sign]};
  }
  for (int biased = 1; biased <= 254; ++biased) {
    const int e2 = biased - FLOAT_EXP_OFFSET;
    const int k0 = floor_log10_pow2(e2 + FLOAT_FRACTION_BITS);
    // Smallest m in [2^23, 2^24] with m * 2^e2 >= 99999.5 * 10^(k0 - 4); 2^24: none.
    uint32_t low = FLOAT_HIDDEN_BIT, high = 2 * FLOAT_HIDDEN_BIT;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (reaches(mid, e2, HALF_BELOW_10_5, k0 - 4))
        high = mid;
      else
        low = mid + 1;
    }
    const uint32_t threshold = (static_cast<uint32_t>(biased) << FLOAT_FRACTION_BITS) + (low - FLOAT_HIDDEN_BIT);
    for (uint32_t sign = 0; sign < 2; ++sign)
      t.plans[256 * sign + static_cast<uint32_t>(biased)] = {threshold | sign * FLOAT_SIGN_BIT,
                                                             static_cast<uint16_t>(k0 - K_MIN), starts[sign]};
  }
  for (uint32_t i = 0; i < 1000; ++i) t.triples[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16;
  for (int i = 0; i < 100; ++i) {
    t.pairs[i] = static_cast<uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    t.pairs_after_triple[i] = uint64_t{t.pairs[i]} << 40;
  }
  return t;
}

constexpr value_tables VALUE = make_value_tables();

// The thresholds against the exact comparison, at and just below each, and
// the ranges of F that the two steps rely on: with k0, F >= 10^4 from the
// smallest m on; with k0 + 1, F < 99999.5 up to the largest m. Both quick
// shifts lie in [0, 40]; the rare entries shift by 0 and add nothing.
constexpr bool plans_hold() {
  for (int biased = 1; biased <= 254; ++biased) {
    const exponent_plan& p = VALUE.plans[biased];
    const exponent_plan& n = VALUE.plans[256 + biased];
    if (n.threshold != (p.threshold | FLOAT_SIGN_BIT) || n.k_index != p.k_index) return false;
    const int e2 = biased - FLOAT_EXP_OFFSET;
    const int k0 = floor_log10_pow2(e2 + FLOAT_FRACTION_BITS);
    const uint32_t base = static_cast<uint32_t>(biased) << FLOAT_FRACTION_BITS;
    if (p.threshold < base || p.threshold > base + FLOAT_HIDDEN_BIT) return false;
    const uint32_t m = p.threshold - base + FLOAT_HIDDEN_BIT;
    if (m < 2 * FLOAT_HIDDEN_BIT && !reaches(m, e2, HALF_BELOW_10_5, k0 - 4)) return false;
    if (m > FLOAT_HIDDEN_BIT && reaches(m - 1, e2, HALF_BELOW_10_5, k0 - 4)) return false;
    if (!reaches(FLOAT_HIDDEN_BIT, e2, 2, k0) || reaches(2 * FLOAT_HIDDEN_BIT - 1, e2, HALF_BELOW_10_5, k0 - 3))
      return false;
    if (static_cast<int>(p.k_index) != k0 - K_MIN) return false;
    for (int step = 0; step < 2; ++step) {
      const int t = VALUE.shift_base[p.k_index + static_cast<uint32_t>(step)] + biased;
      if (t != quick_shift(4 - k0 - step, e2) || t < 0 || t > 40) return false;
    }
  }
  for (uint32_t top : {0u, 255u, 256u, 511u}) {
    const exponent_plan& p = VALUE.plans[top];
    for (uint32_t step = 0; step < 2; ++step) {
      // No pattern reaches it.
      if (step == 1 && ((top << FLOAT_FRACTION_BITS) | FLOAT_FRACTION_MASK) < p.threshold) continue;
      if (VALUE.shift_base[p.k_index + step] + static_cast<int>(top & 0xff) != 0 || VALUE.round[p.k_index + step] != 0)
        return false;
    }
  }
  return true;
}
static_assert(plans_hold());

// Byte i of the word goes to out[i]; compilers make this one store.
template <size_t... I>
inline void store_bytes(uint64_t word, char* out, std::index_sequence<I...>) {
  ((out[I] = static_cast<char>(word >> (8 * I))), ...);
}

inline void put_pair(char* out, uint32_t v) { store_bytes(VALUE.pairs[v], out, std::make_index_sequence<2>{}); }

// d in [10000, 99999] as d / 100 and d % 100, the quotient from the top of a
// 32.32 fixed-point product instead of a division.
struct split_digits {
  uint32_t high;
  uint32_t low;
};
constexpr split_digits split(uint32_t d) {
  const uint32_t high = static_cast<uint32_t>((uint64_t{d} * 42949673) >> 32);  // ceil(2^32 / 100)
  return {high, d - 100 * high};
}
constexpr bool split_exact() {
  for (uint32_t d = 10000; d <= 99999; ++d) {
    const split_digits f = split(d);
    if (f.high != d / 100 || f.low != d % 100) return false;
  }
  return true;
}
static_assert(split_exact());

// "0." or "-." and the five digits as one word (its last byte is
// overwritten), then the exponent part.
inline void put_value_field(uint32_t digits, uint32_t start, const char* exponent, char* out) {
  const split_digits d = split(digits);
  const uint64_t word = start + (uint64_t{VALUE.triples[d.high]} << 16) + VALUE.pairs_after_triple[d.low];
  store_bytes(word, out, std::make_index_sequence<8>{});
  std::memcpy(out + 7, exponent, 4);
}

// Everything the plan does not serve: zero, subnormals, infinities, NaN and
// the normal values whose quick rest cannot decide. k is found and the
// digits rounded on the exact product alone: F is never within 3 units of
// 2^-110 below 10^5 without reaching it, so the compare on the computed
// value is the compare on the true one.
[[gnu::noinline, gnu::cold]] void write_value_rare(uint32_t bits, char* out) {
  const bool negative = (bits & FLOAT_SIGN_BIT) != 0;
  if (float_bits::biased_exponent(bits) == float_bits::FLOAT_BIASED_MAX) {
    write_not_finite<11>(negative, (bits & FLOAT_FRACTION_MASK) != 0, out);
    return;
  }
  auto [m, e2] = float_bits::magnitude_of(bits);
  if (m == 0) {
    std::memcpy(out, "0.00000E+00", 11);
    return;
  }
  if (m < FLOAT_HIDDEN_BIT) {
    const int lead = std::countl_zero(m) - 8;  // brings the top bit to bit 23
    m <<= lead;
    e2 -= lead;
  }
  int k = floor_log10_pow2(e2 + FLOAT_FRACTION_BITS);
  u128 x = scaled(m, e2, 4 - k);
  if ((x >> FRACTION_BITS) >= 100000) {
    ++k;
    x = scaled(m, e2, 4 - k);
  }
  uint32_t digits = static_cast<uint32_t>(uint128::low64(x >> FRACTION_BITS));
  const u128 rest = x & REST_MASK;
  if (rest > HALF && (rest - HALF > TIE_WINDOW || (digits & 1) != 0)) ++digits;
  if (digits == 100000) {
    digits = 10000;
    ++k;
  }
  put_value_field(digits, VALUE.plans[bits >> FLOAT_FRACTION_BITS].start, VALUE.exponent[k - K_MIN], out);
}

// Fixed-point field of width W with 2 decimals.
template <int W>
void write_fixed2(float value, char* out) {
  static_assert(W >= 8 && W <= 9, "the leading 0 and the limits assume the data line's widths");
  const uint32_t bits = float_bits::bits_of(value);
  const bool negative = (bits & FLOAT_SIGN_BIT) != 0;
  const uint32_t biased = float_bits::biased_exponent(bits);
  if (biased == float_bits::FLOAT_BIASED_MAX) {
    write_not_finite<W>(negative, (bits & FLOAT_FRACTION_MASK) != 0, out);
    return;
  }
  // From 2^20 on, both fields are beyond their limits.
  if (biased >= float_bits::FLOAT_EXP_BIAS + 20) {
    std::memset(out, '*', W);
    return;
  }
  const float_bits::float_magnitude v = float_bits::magnitude_of(bits);
  const uint64_t m = v.sig;
  const int j = -v.exp;  // |value| = m * 2^-j, j >= 4
  // 100 m < 2^31: from j = 33 on, hundredths round to zero.
  const uint64_t hundredths = j > 40 ? 0 : (100 * m + (uint64_t{1} << (j - 1))) >> j;

  // A value shown as zero gets no minus.
  const bool minus = negative && hundredths != 0;
  constexpr uint64_t POSITIVE_LIMIT = W == 9 ? 100000000 : 10000000;
  if (hundredths >= (minus ? POSITIVE_LIMIT / 10 : POSITIVE_LIMIT)) {
    std::memset(out, '*', W);
    return;
  }
  uint32_t n = static_cast<uint32_t>(hundredths);
  char* p = out + W;
  p -= 2;
  put_pair(p, n % 100);
  *--p = '.';
  n /= 100;
  // At least the 0 before the point: the data line's widths always have room.
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (minus) *--p = '-';
  while (p > out) *--p = ' ';
}

}  // namespace

void write_e11_5(float value, char* out) {
  // No branch on the path of grid values but the one that sends the rare
  // cases away, since their step and rounding direction are unpredictable.
  const uint32_t bits = float_bits::bits_of(value);
  const exponent_plan& p = VALUE.plans[bits >> FLOAT_FRACTION_BITS];
  const size_t i = p.k_index + (bits >= p.threshold ? 1u : 0u);
  const uint32_t m = (bits & FLOAT_FRACTION_MASK) | FLOAT_HIDDEN_BIT;
  const int biased = static_cast<int>(float_bits::biased_exponent(bits));
  const uint64_t u = quick_product(m, VALUE.hi[i], VALUE.shift_base[i] + biased) + VALUE.round[i];
  if (static_cast<uint32_t>(u) <= QUICK_UNDECIDED) [[unlikely]] {
    write_value_rare(bits, out);
    return;
  }
  put_value_field(static_cast<uint32_t>(u >> QUICK_BITS), p.start, VALUE.exponent[i], out);
}

void write_f9_2(float value, char* out) { write_fixed2<9>(value, out); }

void write_f8_2(float value, char* out) { write_fixed2<8>(value, out); }

pow10_entry pow10_of(int s) { return power(s); }

}  // namespace fields
