// Exact integer versions of the data line's three fields.
//
// Value field: a finite nonzero float is m * 2^e2 with 2^23 <= m < 2^24 once
// subnormals are normalised. With k = floor(log10 v), F = v * 10^(4 - k) lies
// in [10^4, 10^5); its integer part and the rest, compared with one half
// (ties to even), give the five digits. For a normal float a plan per binary
// exponent gives k from one compare of m, and F comes from one 64-bit
// multiply by the top word of the power of ten; only when that rest is
// within a few units of one half is F formed again exactly, in fixed point
// with FRACTION_BITS bits after the point from the whole 128-bit power.
//
// Why the exact form is exact: the power is rounded up by less than 2^-127 of itself
// and the product is truncated once and then raised by one unit, so the
// computed F is above the true one by less than 3 units of 2^-110. The true F
// is m * 5^s * 2^(e2 + s) for s >= 0, a multiple of 2^-107 at the finest (the
// largest floats of the lowest binary exponent), and for s < 0 a fraction
// whose odd denominator is at most 5^35, so it never lies within 2^-107 of a
// half or an integer that it is not equal to. A computed rest within a few
// units above one half is therefore an exact tie, and the integer part is
// never off by one. The exhaustive check over all 2^32 patterns confirms it.
//
// Fixed-point fields: below 2^20 (beyond it both fields are asterisks) a
// value is m * 2^-j with j >= 4, so 100 * |v| rounded half away from zero is
// (100 m + 2^(j-1)) >> j, exact in 64 bits.
#include "conversion/fields.h"

#include <array>
#include <bit>
#include <cstring>

namespace fields {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr int FRACTION_BITS = 110;
// A computed rest at most this many units above one half is an exact tie.
constexpr u128 TIE_WINDOW = 4;
constexpr u128 HALF = u128{1} << (FRACTION_BITS - 1);
constexpr u128 REST_MASK = (u128{1} << FRACTION_BITS) - 1;

struct pow10 {
  uint64_t hi;
  uint64_t lo;
  int exp2;
};

constexpr int bit_length(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

constexpr u128 pow5(int t) {
  u128 p = 1;
  for (int i = 0; i < t; ++i) p *= 5;
  return p;
}

// 10^s rounded up to a 128-bit significand: exact for s >= 0 (5^49 < 2^128),
// 2^n / 5^t by long division for s = -t.
constexpr pow10 make_pow10(int s) {
  u128 sig = 0;
  int exp2 = 0;
  if (s >= 0) {
    const u128 p = pow5(s);
    const int shift = 128 - bit_length(p);
    sig = p << shift;
    exp2 = s - shift;
  } else {
    const int t = -s;
    const u128 d = pow5(t);
    const int n = 127 + bit_length(d);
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
  return {static_cast<uint64_t>(sig >> 64), static_cast<uint64_t>(sig), exp2};
}

constexpr auto POW10 = [] {
  std::array<pow10, POW10_MAX - POW10_MIN + 1> table{};
  for (int s = POW10_MIN; s <= POW10_MAX; ++s) table[static_cast<size_t>(s - POW10_MIN)] = make_pow10(s);
  return table;
}();

constexpr const pow10& power(int s) { return POW10[static_cast<size_t>(s - POW10_MIN)]; }

// floor(b * log10 2) for the binary exponents of float.
constexpr int floor_log10_pow2(int b) { return (b * 78913) >> 18; }

// Right shift that takes m * sig to F in fixed point.
constexpr int shift_for(int s, int e2) { return -(power(s).exp2 + e2 + FRACTION_BITS); }

// 2^b >= 10^k, exactly.
constexpr bool pow2_reaches_pow10(int b, int k) {
  if (k >= 0) return b - k >= 0 && (u128{1} << (b - k)) >= pow5(k);
  return k - b <= 0 || pow5(-k) >= (u128{1} << (k - b));
}

// "E-44" to "E+41": every exponent part from k0 + 1 to k0 + 3 (the step
// and a carry) over the binary exponents of float.
constexpr int EXPONENT_MIN = -44;
constexpr int EXPONENT_MAX = 41;
constexpr auto EXPONENT_PARTS = [] {
  std::array<char, 4 * (EXPONENT_MAX - EXPONENT_MIN + 1)> t{};
  for (int e = EXPONENT_MIN; e <= EXPONENT_MAX; ++e) {
    const size_t i = static_cast<size_t>(4 * (e - EXPONENT_MIN));
    const int a = e < 0 ? -e : e;
    t[i] = 'E';
    t[i + 1] = e < 0 ? '-' : '+';
    t[i + 2] = static_cast<char>('0' + a / 10);
    t[i + 3] = static_cast<char>('0' + a % 10);
  }
  return t;
}();

// What write_e11_5 relies on, for every binary exponent b of a normalised
// value (2^b <= v < 2^(b+1)): the estimate of k is floor(log10 2^b), so the
// true k is it or one more; both powers are in the table, and so are the
// exponent parts that k can give; the exact product's shift r of either
// power lies in [23, 63], so that the quick shift 63 - r lies in [0, 40].
constexpr bool value_field_plan_holds() {
  for (int b = -149; b <= 127; ++b) {
    const int k = floor_log10_pow2(b);
    if (!pow2_reaches_pow10(b, k) || pow2_reaches_pow10(b, k + 1)) return false;
    const int s = 4 - k;
    if (s - 1 < POW10_MIN || s > POW10_MAX) return false;
    if (k + 1 < EXPONENT_MIN || k + 3 > EXPONENT_MAX) return false;
    for (int t : {s, s - 1}) {
      const int r = shift_for(t, b - 23);
      if (r < 23 || r > 63) return false;
    }
  }
  for (const pow10& p : POW10)
    if ((p.hi >> 63) != 1) return false;
  return true;
}
static_assert(value_field_plan_holds());
static_assert(FRACTION_BITS + 17 <= 128, "F below 10^5 must fit with its fraction");

// (m * 10^s * 2^e2) in fixed point, floor plus one unit: never below the
// exact value and less than 3 units above it.
inline u128 scaled(uint32_t m, int e2, int s) {
  const pow10& p = power(s);
  const u128 lo = static_cast<u128>(m) * p.lo;
  const u128 hi = static_cast<u128>(m) * p.hi + (lo >> 64);
  const int r = shift_for(s, e2);
  return ((hi << (64 - r)) | (static_cast<uint64_t>(lo) >> r)) + 1;
}

// The five digits of m * 10^s * 2^e2 rounded to nearest, ties to even,
// from the full power: exact, as argued at the top. Taken only when the
// quick product below cannot tell.
[[gnu::noinline]] uint32_t exact_digits(uint32_t m, int e2, int s) {
  const u128 x = scaled(m, e2, s);
  const uint32_t digits = static_cast<uint32_t>(x >> FRACTION_BITS);
  const u128 rest = x & REST_MASK;
  const bool up = rest > HALF && (rest - HALF > TIE_WINDOW || (digits & 1) != 0);
  return digits + (up ? 1 : 0);
}

// The top 64 bits of the power alone give F with QUICK_BITS bits after the
// point, below the exact value by less than 2 units. Unless the rest lies
// that close to one half, it decides the rounding: an integer part off by
// one only comes with a rest near 0 or near 1, which round to the same.
constexpr int QUICK_BITS = FRACTION_BITS - 65;
constexpr uint64_t QUICK_HALF = uint64_t{1} << (QUICK_BITS - 1);
constexpr uint64_t QUICK_REST_MASK = (uint64_t{1} << QUICK_BITS) - 1;
constexpr uint64_t QUICK_LIMIT = uint64_t{100000} << QUICK_BITS;
static_assert(QUICK_BITS + 18 <= 64, "F below 2 * 10^5 must fit a 64-bit word with its fraction");

// The high word of (m << t) * hi: with t = 63 - r (r the shift of the exact
// product) that is F in QUICK_BITS fixed point, from one multiply and no
// double-word shift. m << t stays below 2^64 for t <= 40.
constexpr int quick_shift(int s, int e2) { return 63 - shift_for(s, e2); }

inline uint64_t quick_product(uint32_t m, uint64_t hi, int t) {
  return static_cast<uint64_t>((static_cast<u128>(static_cast<uint64_t>(m) << t) * hi) >> 64);
}

inline uint32_t rounded_digits(uint64_t q, uint32_t m, int e2, int s) {
  const uint32_t digits = static_cast<uint32_t>(q >> QUICK_BITS);
  const uint64_t rest = q & QUICK_REST_MASK;
  if (rest - (QUICK_HALF - 4) <= 5) [[unlikely]]
    return exact_digits(m, e2, s);
  return digits + (rest > QUICK_HALF ? 1 : 0);
}

// m * 2^e2 >= 10^j, exactly, for m < 2^24 and the exponents of normal floats.
constexpr bool reaches(uint64_t m, int e2, int j) {
  if (j >= 0) {
    const int sh = e2 - j;  // m * 2^sh >= 5^j
    if (sh >= 0) return (static_cast<u128>(m) << sh) >= pow5(j);
    return -sh < 24 && static_cast<u128>(m) >= (pow5(j) << -sh);
  }
  const int sh = j - e2;  // m * 5^-j >= 2^sh, the left side below 2^127
  return sh <= 0 || (sh < 127 && static_cast<u128>(m) * pow5(-j) >= (u128{1} << sh));
}

// What a normal float of one biased exponent needs: k is k0, or k0 + 1
// from the threshold of m on; the power's top word and shift for each.
struct exponent_plan {
  uint64_t hi[2];
  uint32_t threshold;
  int16_t k0;
  uint8_t t[2];
  uint64_t unused;  // 32 bytes: the index is a shift
};

constexpr auto PLANS = [] {
  std::array<exponent_plan, 256> t{};
  for (int biased = 1; biased <= 254; ++biased) {
    const int e2 = biased - 150;
    const int k0 = floor_log10_pow2(e2 + 23);
    // Smallest m in [2^23, 2^24] with m * 2^e2 >= 10^(k0 + 1); 2^24: none.
    uint32_t low = 1u << 23, high = 1u << 24;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (reaches(mid, e2, k0 + 1))
        high = mid;
      else
        low = mid + 1;
    }
    exponent_plan& p = t[static_cast<size_t>(biased)];
    for (int step = 0; step < 2; ++step) {
      p.hi[step] = power(4 - k0 - step).hi;
      p.t[step] = static_cast<uint8_t>(quick_shift(4 - k0 - step, e2));
    }
    p.threshold = low;
    p.k0 = static_cast<int16_t>(k0);
  }
  return t;
}();

// The thresholds against the exact comparison, at and just below each.
constexpr bool plans_hold() {
  for (int biased = 1; biased <= 254; ++biased) {
    const exponent_plan& p = PLANS[static_cast<size_t>(biased)];
    const int e2 = biased - 150;
    if (p.threshold < (1u << 23) || p.threshold > (1u << 24)) return false;
    if (p.threshold < (1u << 24) && !reaches(p.threshold, e2, p.k0 + 1)) return false;
    if (p.threshold > (1u << 23) && reaches(p.threshold - 1, e2, p.k0 + 1)) return false;
    if (!reaches(1u << 23, e2, p.k0) || reaches((1u << 24) - 1, e2, p.k0 + 2)) return false;
  }
  return true;
}
static_assert(plans_hold());

// The digits of d in [10000, 99999]: the first, then two pairs, each from
// the top of a 32.32 fixed-point product instead of a division.
struct five_digits {
  uint32_t first;
  uint32_t pair1;
  uint32_t pair2;
};
constexpr five_digits split_digits(uint32_t d) {
  const uint64_t y = uint64_t{d} * 429497;  // ceil(2^32 / 10^4)
  const uint64_t z = (y & 0xffffffff) * 100;
  const uint64_t w = (z & 0xffffffff) * 100;
  return {static_cast<uint32_t>(y >> 32), static_cast<uint32_t>(z >> 32), static_cast<uint32_t>(w >> 32)};
}
constexpr bool split_digits_exact() {
  for (uint32_t d = 10000; d <= 99999; ++d) {
    const five_digits f = split_digits(d);
    if (f.first != d / 10000 || f.pair1 != d / 100 % 100 || f.pair2 != d % 100) return false;
  }
  return true;
}
static_assert(split_digits_exact());

constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

inline void put_pair(char* out, uint32_t v) { std::memcpy(out, &DIGIT_PAIRS[2 * v], 2); }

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

// Fixed-point field of width W with 2 decimals.
template <int W>
void write_fixed2(float value, char* out) {
  static_assert(W >= 8 && W <= 9, "the leading 0 and the limits assume the data line's widths");
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xff;
  const uint32_t fraction = bits & 0x7fffff;
  if (biased == 0xff) {
    write_not_finite<W>(negative, fraction != 0, out);
    return;
  }
  // From 2^20 on, both fields are beyond their limits.
  if (biased >= 127 + 20) {
    std::memset(out, '*', W);
    return;
  }
  const uint64_t m = biased == 0 ? fraction : (fraction | 0x800000);
  const int j = biased == 0 ? 149 : 150 - static_cast<int>(biased);  // v = m * 2^-j, j >= 4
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
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xff;
  uint32_t m = bits & 0x7fffff;
  int e2;
  if (biased == 0xff) {
    write_not_finite<11>(negative, m != 0, out);
    return;
  }
  int k;
  uint32_t digits;
  if (biased != 0) [[likely]] {
    // Branch-free on the usual path: grid values make the k step and the
    // rounding direction unpredictable, so the step indexes the plan.
    m |= 0x800000;
    e2 = static_cast<int>(biased) - 150;
    const exponent_plan& p = PLANS[biased];
    const unsigned step = m >= p.threshold ? 1 : 0;
    k = p.k0 + static_cast<int>(step);
    digits = rounded_digits(quick_product(m, p.hi[step], p.t[step]), m, e2, 4 - k);
  } else {
    if (m == 0) {
      std::memcpy(out, "0.00000E+00", 11);
      return;
    }
    const int lead = std::countl_zero(m) - 8;  // brings the top bit to bit 23
    m <<= lead;
    e2 = -149 - lead;
    // Rare enough to try k0 first and take the next power when F reaches
    // 10^5. A q just below the limit with F above it rounds to 100000 and
    // carries, which gives the same field.
    k = floor_log10_pow2(e2 + 23);
    uint64_t q = quick_product(m, power(4 - k).hi, quick_shift(4 - k, e2));
    if (q >= QUICK_LIMIT) {
      ++k;
      q = quick_product(m, power(4 - k).hi, quick_shift(4 - k, e2));
    }
    digits = rounded_digits(q, m, e2, 4 - k);
  }
  const bool carry = digits == 100000;
  digits = carry ? 10000 : digits;
  k += carry ? 1 : 0;

  // 0.ddddd times 10 to the power k + 1.
  const five_digits d = split_digits(digits);
  std::memcpy(out, negative ? "-." : "0.", 2);
  out[2] = static_cast<char>('0' + d.first);
  put_pair(out + 3, d.pair1);
  put_pair(out + 5, d.pair2);
  std::memcpy(out + 7, &EXPONENT_PARTS[static_cast<size_t>(4 * (k + 1 - EXPONENT_MIN))], 4);
}

void write_f9_2(float value, char* out) { write_fixed2<9>(value, out); }

void write_f8_2(float value, char* out) { write_fixed2<8>(value, out); }

pow10_entry pow10_of(int s) {
  const pow10& p = power(s);
  return {p.hi, p.lo, p.exp2};
}

}  // namespace fields
