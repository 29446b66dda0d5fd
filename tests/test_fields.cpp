// The fast fields against the reference routine on the values where an
// exact method goes wrong first: powers of ten, halfway cases, the field
// limits, NaN, infinities and subnormals, and a million random patterns.
// The exhaustive tool covers the rest of the 2^32 patterns by hand.
#include "conversion/fields.h"
#include "conversion/fields_internal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference/fields_reference.h"
#include "decimal_oracle.h"

namespace {

struct field_pair {
  const char* name;
  reference::field_desc desc;
  void (*fast)(float, char*);
};

const field_pair E11_5{"e11.5", reference::E11_5, fields::write_e11_5};
const field_pair F9_2{"f9.2", reference::F9_2, fields::write_f9_2};
const field_pair F8_2{"f8.2", reference::F8_2, fields::write_f8_2};
const field_pair ALL[] = {E11_5, F9_2, F8_2};

uint32_t bits_of(float v) { return std::bit_cast<uint32_t>(v); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// Fast against reference; the fast text must also stay inside its w bytes.
// Returns false after recording the first difference, so that a broken
// routine gives one message instead of millions.
bool same(const field_pair& f, float v) {
  constexpr char GUARD = '\x7f';
  char ref[16];
  char fast[16 + 2];
  std::memset(fast, GUARD, sizeof fast);
  reference::write_float(f.desc, v, ref);
  f.fast(v, fast + 1);
  const size_t w = static_cast<size_t>(f.desc.w);
  if (std::memcmp(ref, fast + 1, w) == 0 && fast[0] == GUARD && fast[w + 1] == GUARD) return true;
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%08x", bits_of(v));
  ADD_FAILURE() << f.name << " differs at bits " << bits << " (" << static_cast<double>(v) << "): reference \""
                << std::string(ref, w) << "\" fast \"" << std::string(fast + 1, w) << "\"";
  return false;
}

bool same_all(float v) {
  for (const field_pair& f : ALL)
    if (!same(f, v)) return false;
  return true;
}

// v and its neighbours up to n ULPs away on both sides, both signs.
bool same_around(float v, int n) {
  const uint32_t b = bits_of(std::fabs(v));
  for (int d = -n; d <= n; ++d) {
    const uint32_t nb = b + static_cast<uint32_t>(d);
    if (!same_all(from_bits(nb)) || !same_all(from_bits(nb ^ 0x80000000u))) return false;
  }
  return true;
}

TEST(FastFields, SpecialValuesAndLimits) {
  const float max = std::numeric_limits<float>::max();
  const float values[] = {
      0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(), from_bits(0x7f800001), from_bits(0xffc00001), from_bits(0xffffffff),
      from_bits(0x00000001), from_bits(0x007fffff), from_bits(0x00800000), from_bits(0x80000001), max, -max,
      // Where the fixed-point fields turn to asterisks, and the 2^20 cut-off.
      999999.94f, 1000000.0f, -99999.99f, -100000.0f, 99999.99f, -9999.99f, -9999.995f, 9999.995f,
      99999.995f, 1048576.0f, -1048576.0f,
      // Rounding that carries into a new digit or exponent.
      99.999f, 0.995f, 9.999996f, 0.999999f, 99999.7f, 999995.0f, 0.0099f, 0.0051f, -0.006f, -0.001f,
      // The coordinates of a global grid's corners and equator.
      -180.0f, 180.0f, -90.0f, 90.0f, -179.9f, -179.95f, -89.95f, -std::ldexp(1.0f, -27)};
  for (float v : values) {
    SCOPED_TRACE(static_cast<double>(v));
    same_around(v, 3);
  }
}

// Nearest floats to 1e-45 ... 1e38 and to 9.99995e-45 ... 9.99995e37, where
// the value field's k steps and where its five digits carry into a new
// exponent.
std::vector<float> decade_boundaries() {
  std::vector<float> v;
  for (const char* mantissa : {"1", "9.99995"}) {
    for (int j = -45; j <= 38; ++j) {
      char text[32];
      std::snprintf(text, sizeof text, "%se%d", mantissa, j);
      const float p = std::strtof(text, nullptr);  // the smallest subnormal for 1e-45
      if (p > 0.0f && std::isfinite(p)) v.push_back(p);
    }
  }
  return v;
}

TEST(FastFields, DecadeBoundariesAndNeighbours) {
  const std::vector<float> boundaries = decade_boundaries();
  ASSERT_GT(boundaries.size(), 160u);
  for (float p : boundaries)
    if (!same_around(p, 8)) return;
}

// The fields against the exact decimal expansion, which shares nothing with
// either routine: the boundaries above and a sample of random patterns. The
// exhaustive sweep runs the same comparison over any range by hand.
TEST(FastFields, AgreeWithTheExactExpansion) {
  std::vector<uint32_t> patterns;
  for (float p : decade_boundaries())
    for (int d = -2; d <= 2; ++d) {
      patterns.push_back(bits_of(p) + static_cast<uint32_t>(d));
      patterns.push_back((bits_of(p) + static_cast<uint32_t>(d)) ^ 0x80000000u);
    }
  std::mt19937 gen(0xdec1u);
  for (int i = 0; i < 50000; ++i) patterns.push_back(static_cast<uint32_t>(gen()));
  for (uint32_t b : patterns) {
    const float v = from_bits(b);
    const std::string expected[] = {decimal_oracle::exponent(v), decimal_oracle::fixed(v, 9), decimal_oracle::fixed(v, 8)};
    for (size_t f = 0; f < 3; ++f) {
      char fast[16];
      ALL[f].fast(v, fast);
      ASSERT_EQ(std::string(fast, expected[f].size()), expected[f])
          << ALL[f].name << " at bits 0x" << std::hex << b;
    }
  }
}

// Exact halves of a hundredth are odd multiples of 1/8; the fixed-point
// fields round them away from zero. All of them up to the limits of f9.2
// (10^6) and f8.2 (10^5, checked to 2^17), in slices that run side by side.
class FixedPointHalfwayCases : public ::testing::TestWithParam<int> {};
constexpr int32_t HALFWAY_END = 8 * 1000000;  // n / 8 below 10^6
constexpr int HALFWAY_SLICES = 8;

TEST_P(FixedPointHalfwayCases, RoundAwayFromZero) {
  const int32_t slice = HALFWAY_END / HALFWAY_SLICES;
  const int32_t begin = GetParam() * slice + 1;  // odd: slice is a multiple of 2
  for (int32_t n = begin; n < begin + slice; n += 2) {
    const float v = static_cast<float>(n) / 8.0f;  // exact: n < 2^24
    for (float s : {v, -v}) {
      if (!same(F9_2, s)) return;
      if (n < 8 * 131072 && !same(F8_2, s)) return;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Slices, FixedPointHalfwayCases, ::testing::Range(0, HALFWAY_SLICES));

// Exact ties at the sixth significant digit, (d + 1/2) * 10^-s for five
// digits d, which the value field rounds to even: every one a float holds.
TEST(FastFields, ValueFieldTies) {
  int checked = 0;
  for (int s = -5; s <= 8; ++s) {
    for (uint32_t o = 20001; o <= 199999; o += 2) {  // o = 2d + 1
      double v;
      if (s >= 0) {
        // o / (2^(s+1) 5^s) is dyadic only when 5^s divides o.
        const uint32_t p5 = static_cast<uint32_t>(std::pow(5.0, s));
        if (o % p5 != 0) continue;
        v = std::ldexp(static_cast<double>(o / p5), -(s + 1));
      } else {
        // o 5^t 2^(t-1) with t = -s needs o 5^t below 2^24.
        const uint64_t odd = o * static_cast<uint64_t>(std::pow(5.0, -s));
        if (odd >= (uint64_t{1} << 24)) continue;
        v = std::ldexp(static_cast<double>(odd), -s - 1);
      }
      const float f = static_cast<float>(v);
      ASSERT_EQ(static_cast<double>(f), v);
      ++checked;
      if (!same(E11_5, f) || !same(E11_5, -f)) return;
    }
  }
  EXPECT_GT(checked, 100000);  // the enumeration itself did not go empty
}

TEST(FastFields, MillionRandomPatterns) {
  std::mt19937 gen(0x5eed1234u);
  for (int i = 0; i < 1000000; ++i)
    if (!same_all(from_bits(static_cast<uint32_t>(gen())))) return;
}

// Grid-like values: smooth magnitudes from a few units to thousands, where
// the value field spends its time.
TEST(FastFields, RandomValuesOfUsualSize) {
  std::mt19937 gen(77u);
  std::uniform_real_distribution<float> wide(-5000.0f, 5000.0f);
  std::uniform_real_distribution<float> narrow(-2.0f, 2.0f);
  for (int i = 0; i < 200000; ++i)
    if (!same_all(wide(gen)) || !same_all(narrow(gen))) return;
}

// A little natural number for recomputing the powers of ten independently.
struct natural {
  std::vector<uint32_t> limbs;  // least significant first

  static natural of(uint64_t hi, uint64_t lo) {
    natural n;
    n.limbs = {static_cast<uint32_t>(lo), static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(hi),
               static_cast<uint32_t>(hi >> 32)};
    return n;
  }
  void times(uint32_t k) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs) {
      const uint64_t p = static_cast<uint64_t>(l) * k + carry;
      l = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  void shift_left(int bits) {
    for (; bits >= 32; bits -= 32) limbs.insert(limbs.begin(), 0);
    if (bits > 0) {
      uint32_t carry = 0;
      for (uint32_t& l : limbs) {
        const uint32_t next = l >> (32 - bits);
        l = (l << bits) | carry;
        carry = next;
      }
      if (carry != 0) limbs.push_back(carry);
    }
  }
  friend int compare(natural a, natural b) {
    while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
    while (!b.limbs.empty() && b.limbs.back() == 0) b.limbs.pop_back();
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;)
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    return 0;
  }
};

// Compares a * 2^ea with b * 2^eb.
int compare_scaled(natural a, int ea, natural b, int eb) {
  if (ea > eb) a.shift_left(ea - eb);
  else b.shift_left(eb - ea);
  return compare(a, b);
}

// Each entry is the smallest 128-bit significand at or above its power of
// ten: (sig - 1) 2^exp2 < 10^s <= sig 2^exp2, with the top bit set.
TEST(FastFields, PowerTableRecomputed) {
  for (int s = fields::POW10_MIN; s <= fields::POW10_MAX; ++s) {
    SCOPED_TRACE(s);
    const fields::pow10_entry e = fields::pow10_of(s);
    EXPECT_EQ(e.hi >> 63, 1u);
    const natural sig = natural::of(e.hi, e.lo);
    const natural below = e.lo != 0 ? natural::of(e.hi, e.lo - 1) : natural::of(e.hi - 1, ~uint64_t{0});
    // 10^s as p * 2^0 for s >= 0; for s < 0 compare sig * 10^-s with 1.
    natural ten_power = natural::of(0, 1);
    natural sig_scaled = sig;
    natural below_scaled = below;
    for (int i = 0; i < (s < 0 ? -s : s); ++i) {
      if (s >= 0) {
        ten_power.times(10);
      } else {
        sig_scaled.times(10);
        below_scaled.times(10);
      }
    }
    if (s >= 0) {
      EXPECT_LT(compare_scaled(below, e.exp2, ten_power, 0), 0);
      EXPECT_GE(compare_scaled(sig, e.exp2, ten_power, 0), 0);
    } else {
      EXPECT_LT(compare_scaled(below_scaled, e.exp2, natural::of(0, 1), 0), 0);
      EXPECT_GE(compare_scaled(sig_scaled, e.exp2, natural::of(0, 1), 0), 0);
    }
  }
}

}  // namespace
