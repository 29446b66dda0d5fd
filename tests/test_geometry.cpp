#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "conversion/geometry.h"

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

using geometry::compute_shape;
using geometry::round_quotient;

TEST(Geometry, StepIsTheFloatNearestToOneTenth) {
  uint32_t bits;
  std::memcpy(&bits, &geometry::STEP, 4);
  EXPECT_EQ(bits, 0x3DCCCCCDu);
}

struct rounding_case {
  long double q;
  int32_t expected;
};

// Halves away from zero, and the whole edge of the 32-bit range: a sum whose
// truncation leaves the range, or NaN, gives INT32_MIN.
TEST(Geometry, RoundQuotientOverItsWholeRange) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const rounding_case cases[] = {
      {0.0L, 0},
      {-0.0L, 0},
      {0.49L, 0},
      {-0.49L, 0},
      {0.5L, 1},
      {-0.5L, -1},
      {2.5L, 3},
      {-2.5L, -3},
      {100.49999L, 100},
      {2147483646.5L, 2147483647},
      {2147483647.0L, 2147483647},
      {2147483647.4999L, 2147483647},
      {2147483647.5L, INT32_MIN},
      {2147483648.0L, INT32_MIN},
      {-2147483647.5L, -2147483648},
      {-2147483648.0L, -2147483648},
      {-2147483648.4999L, -2147483648},
      {-2147483648.5L, INT32_MIN},
      {-2147483649.0L, INT32_MIN},
      {1e30L, INT32_MIN},
      {-1e30L, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {std::numeric_limits<long double>::quiet_NaN(), INT32_MIN},
      {-std::numeric_limits<long double>::quiet_NaN(), INT32_MIN},
  };
  for (const rounding_case& c : cases) EXPECT_EQ(round_quotient(c.q), c.expected) << static_cast<double>(c.q);
}

struct shape_case {
  float xmin, xmax, ymin, ymax;
  int64_t nx, ny, npts;
};

TEST(Geometry, ShapesFromBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const shape_case cases[] = {
      {0, 10, 0, 5, 101, 51, 5151},
      {3.5f, 3.5f, -7, -7, 1, 1, 1},
      {0.0f, -0.1f, 0, 5, 0, 51, 0},
      {10, 0, 5, 0, -99, -49, 4851},
      {-180, 180, -90, 90, 3601, 1801, 6485401},
      {0, 1e30f, 0, 1e30f, -2147483647, -2147483647, int64_t{2147483647} * 2147483647},
      {0, nan, 0, 0, -2147483647, 1, -2147483647},
      {0, 0.05f, 0, 0.15f, 2, 3, 6},
  };
  for (const shape_case& c : cases) {
    geometry::grid_shape g = compute_shape(c.xmin, c.xmax, c.ymin, c.ymax);
    EXPECT_EQ(g.nx, c.nx) << c.xmin << " " << c.xmax;
    EXPECT_EQ(g.ny, c.ny) << c.ymin << " " << c.ymax;
    EXPECT_EQ(g.npts, c.npts);
  }
}

// Rounds a non-negative integer to the given number of significant bits,
// ties to even.
u128 round_bits(u128 v, int bits) {
  int width = 0;
  for (u128 t = v; t != 0; t >>= 1) ++width;
  if (width <= bits) return v;
  int drop = width - bits;
  u128 unit = static_cast<u128>(1) << drop;
  u128 rest = v & (unit - 1);
  u128 kept = v - rest;
  u128 half = unit >> 1;
  if (rest > half || (rest == half && ((kept >> drop) & 1) != 0)) kept += unit;
  return kept;
}

// Exact reference for base + sign * r * STEP: the sum as a scaled integer,
// rounded to 64 bits and then to 24 bits. Needs |base| in [2^-20, 2^20).
float exact_node(float base, int64_t r, int sign) {
  int e;
  float m = std::frexp(base, &e);                          // base = m * 2^e, m in [0.5, 1)
  i128 mant = static_cast<i128>(std::ldexp(m, 24));  // base = mant * 2^(e-24)
  i128 scaled_base = mant * (static_cast<i128>(1) << (e - 24 + 44));
  i128 scaled_off = static_cast<i128>(r) * 13421773 * (static_cast<i128>(1) << (44 - 27));
  i128 s = scaled_base + sign * scaled_off;
  bool neg = s < 0;
  u128 a = static_cast<u128>(neg ? -s : s);
  a = round_bits(round_bits(a, 64), 24);
  // At most 24 significant bits now: every conversion below is exact.
  float f = static_cast<float>(std::ldexp(static_cast<long double>(a), -44));
  return neg ? -f : f;
}

TEST(Geometry, NodeCoordinatesMatchTheExactTwoStepRounding) {
  EXPECT_EQ(geometry::node_y(0.5f, 5), -std::ldexp(1.0f, -27));
  EXPECT_EQ(geometry::node_x(0.0f, 100), 10.0f);

  std::mt19937_64 gen(12345);
  std::uniform_int_distribution<int> exp_dist(-20, 19);
  std::uniform_int_distribution<uint32_t> mant_dist(1u << 23, (1u << 24) - 1);
  std::uniform_int_distribution<int64_t> r_dist(0, 4000);
  for (int i = 0; i < 200000; ++i) {
    float base = std::ldexp(static_cast<float>(mant_dist(gen)), exp_dist(gen) - 24);
    if (i % 2) base = -base;
    int64_t r = i % 7 == 0 ? static_cast<int64_t>(gen() % 2147483648u) : r_dist(gen);
    float x = geometry::node_x(base, r);
    float y = geometry::node_y(base, r);
    ASSERT_EQ(x, exact_node(base, r, 1)) << base << " + " << r;
    ASSERT_EQ(y, exact_node(base, r, -1)) << base << " - " << r;
  }
}

}  // namespace
