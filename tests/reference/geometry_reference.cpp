#include "reference/geometry_reference.h"

#include <cstring>

namespace reference {

namespace {

// A non-negative integer of WORDS 32-bit words, least significant first:
// room for a float's magnitude in units of 2^-149 (277 bits) shifted up by
// the 96 bits a quotient needs below its significand.
constexpr int WORDS = 12;
constexpr int BITS = 32 * WORDS;

struct exact {
  uint32_t w[WORDS] = {};

  static exact of(uint64_t v) {
    exact e;
    e.w[0] = static_cast<uint32_t>(v);
    e.w[1] = static_cast<uint32_t>(v >> 32);
    return e;
  }
  bool zero() const {
    for (uint32_t x : w)
      if (x != 0) return false;
    return true;
  }
  bool bit(int i) const { return i >= 0 && i < BITS && ((w[i / 32] >> (i % 32)) & 1) != 0; }
  // Is any bit below i set?
  bool any_below(int i) const {
    for (int k = 0; k < WORDS && 32 * k < i; ++k) {
      const int in_word = i - 32 * k;
      const uint32_t mask = in_word >= 32 ? ~uint32_t{0} : (uint32_t{1} << in_word) - 1;
      if ((w[k] & mask) != 0) return true;
    }
    return false;
  }
  int width() const {
    for (int k = WORDS - 1; k >= 0; --k) {
      if (w[k] == 0) continue;
      int b = 31;
      while (((w[k] >> b) & 1) == 0) --b;
      return 32 * k + b + 1;
    }
    return 0;
  }
  exact shifted_left(int s) const {
    exact r;
    const int words = s / 32, bits = s % 32;
    for (int k = WORDS - 1; k >= words; --k) {
      uint64_t v = uint64_t{w[k - words]} << bits;
      if (bits != 0 && k - words - 1 >= 0) v |= w[k - words - 1] >> (32 - bits);
      r.w[k] = static_cast<uint32_t>(v);
    }
    return r;
  }
  exact shifted_right(int s) const {
    exact r;
    const int words = s / 32, bits = s % 32;
    for (int k = 0; k + words < WORDS; ++k) {
      uint64_t v = w[k + words] >> bits;
      if (bits != 0 && k + words + 1 < WORDS) v |= uint64_t{w[k + words + 1]} << (32 - bits);
      r.w[k] = static_cast<uint32_t>(v);
    }
    return r;
  }
  uint64_t low64() const { return uint64_t{w[0]} | uint64_t{w[1]} << 32; }
};

int compare(const exact& a, const exact& b) {
  for (int i = WORDS - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

exact plus(const exact& a, const exact& b) {
  exact r;
  uint64_t carry = 0;
  for (int i = 0; i < WORDS; ++i) {
    const uint64_t t = uint64_t{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

// a - b for a >= b.
exact minus(const exact& a, const exact& b) {
  exact r;
  int64_t borrow = 0;
  for (int i = 0; i < WORDS; ++i) {
    int64_t t = int64_t{a.w[i]} - b.w[i] - borrow;
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += int64_t{1} << 32;
    r.w[i] = static_cast<uint32_t>(t);
  }
  return r;
}

exact times(const exact& a, uint32_t m) {
  exact r;
  uint64_t carry = 0;
  for (int i = 0; i < WORDS; ++i) {
    const uint64_t t = uint64_t{a.w[i]} * m + carry;
    r.w[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

// a / d, the remainder in rest.
exact divided(const exact& a, uint32_t d, uint32_t& rest) {
  exact q;
  uint64_t r = 0;
  for (int i = WORDS - 1; i >= 0; --i) {
    const uint64_t cur = r << 32 | a.w[i];
    q.w[i] = static_cast<uint32_t>(cur / d);
    r = cur % d;
  }
  rest = static_cast<uint32_t>(r);
  return q;
}

// v rounded to `bits` significant bits, to nearest, ties to even; sticky
// says that v stands for a value a little above it (bits lost below).
exact round_to(const exact& v, int bits, bool sticky = false) {
  const int width = v.width();
  if (width <= bits) return v;
  const int drop = width - bits;
  exact kept = v.shifted_right(drop);
  const bool half = v.bit(drop - 1);
  const bool below = sticky || v.any_below(drop - 1);
  if (half && (below || kept.bit(0))) kept = plus(kept, exact::of(1));
  return kept.shifted_left(drop);
}

// A signed exact value.
struct signed_exact {
  bool neg;
  exact mag;
};

signed_exact add(const signed_exact& a, const signed_exact& b) {
  if (a.neg == b.neg) return {a.neg, plus(a.mag, b.mag)};
  const int c = compare(a.mag, b.mag);
  if (c == 0) return {false, exact{}};
  return c > 0 ? signed_exact{a.neg, minus(a.mag, b.mag)} : signed_exact{b.neg, minus(b.mag, a.mag)};
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float float_of(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// The step, 0x3DCCCCCD: 13421773 * 2^-27, that is 13421773 << 122 in units of 2^-149.
constexpr uint32_t STEP_SIG = 13421773;
constexpr int STEP_SHIFT = 149 - 27;

bool is_nan(uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0; }
bool is_infinite(uint32_t b) { return (b & 0x7FFFFFFFu) == 0x7F800000u; }

// A finite float, exactly, in units of 2^-149.
signed_exact exact_of(uint32_t b) {
  const uint32_t e = (b >> 23) & 0xFF;
  const uint32_t f = b & 0x007FFFFFu;
  const exact mag = e == 0 ? exact::of(f) : exact::of(0x00800000u | f).shifted_left(static_cast<int>(e) - 1);
  return {(b & 0x80000000u) != 0, mag};
}

// A value in units of 2^-149 rounded to float, ties to even.
float to_float(const signed_exact& v) {
  const exact r = round_to(v.mag, 24);
  const int width = r.width();
  uint32_t b = 0;
  if (width <= 23) {
    b = static_cast<uint32_t>(r.low64());  // a subnormal, or zero
  } else if (width >= 278) {
    b = 0x7F800000u;  // 2^128 and beyond
  } else {
    const uint32_t m = static_cast<uint32_t>(r.shifted_right(width - 24).low64());
    b = static_cast<uint32_t>(width - 23) << 23 | (m & 0x007FFFFFu);
  }
  return float_of(v.neg ? b | 0x80000000u : b);
}

}  // namespace

float node_coordinate(float base, int64_t n, bool subtract) {
  const uint32_t b = bits_of(base);
  if (is_nan(b)) return float_of(b | 0x00400000u);
  if (is_infinite(b)) return base;
  const uint64_t count = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // n * step, its significand rounded to 64 bits.
  const exact product = round_to(times(exact::of(count), STEP_SIG), 64);
  const signed_exact term = {(n < 0) != subtract, product.shifted_left(STEP_SHIFT)};
  const signed_exact start = exact_of(b);
  if (start.mag.zero() && term.mag.zero()) {
    // Two zeros: -0 only when both are, base - (+0) being base + (-0).
    return float_of(start.neg && subtract ? 0x80000000u : 0);
  }
  signed_exact sum = add(start, term);
  sum.mag = round_to(sum.mag, 64);
  return to_float(sum);
}

int64_t node_count(float low, float high) {
  const int64_t none = int64_t{INT32_MIN} + 1;
  const uint32_t lb = bits_of(low), hb = bits_of(high);
  // Every quotient with an infinity or a NaN in it is infinite or NaN.
  if (is_nan(lb) || is_nan(hb) || is_infinite(lb) || is_infinite(hb)) return none;
  signed_exact low_neg = exact_of(lb);
  low_neg.neg = !low_neg.neg;
  const signed_exact diff = add(exact_of(hb), low_neg);
  if (diff.mag.zero()) return 1;  // 0 - 0.5 truncates to 0
  // The difference to 64 bits (units of 2^-149), over the step: the quotient
  // in units of 2^-(122 + 96) with 73 or more bits, the remainder sticky.
  constexpr int Q_SHIFT = 96;
  const exact d = round_to(diff.mag, 64);
  uint32_t rest = 0;
  const exact q = divided(d.shifted_left(Q_SHIFT), STEP_SIG, rest);
  const exact q64 = round_to(q, 64, rest != 0);
  // |q| + 0.5 to 64 bits, truncated; its unit is 2^(STEP_SHIFT + Q_SHIFT).
  constexpr int UNIT = STEP_SHIFT + Q_SHIFT;
  const exact s = round_to(plus(q64, exact::of(1).shifted_left(UNIT - 1)), 64);
  if (s.width() > UNIT + 33) return none;
  const uint64_t t = s.shifted_right(UNIT).low64();
  if (!diff.neg) return t <= uint64_t{INT32_MAX} ? static_cast<int64_t>(t) + 1 : none;
  return t <= uint64_t{1} << 31 ? 1 - static_cast<int64_t>(t) : none;
}

grid_shape shape(float xmin, float xmax, float ymin, float ymax) {
  const int64_t nx = node_count(xmin, xmax);
  const int64_t ny = node_count(ymin, ymax);
  return {nx, ny, nx * ny};
}

}  // namespace reference
