#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "conversion/geometry.h"
#include "conversion/geometry_internal.h"
#include "reference/geometry_reference.h"

namespace {

using geometry::compute_shape;
using geometry::round_quotient;
using geometry::wide_real;

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

wide_real finite(bool neg, uint64_t sig, int32_t exp) { return {wide_real::FINITE, neg, sig, exp}; }

// A double as a wide_real, exactly.
wide_real wide(double d) {
  if (std::isnan(d)) return {wide_real::NOT_A_NUMBER, false, 0, 0};
  if (std::isinf(d)) return {wide_real::AN_INFINITY, d < 0, 0, 0};
  int e;
  const double m = std::frexp(std::fabs(d), &e);
  return finite(std::signbit(d), static_cast<uint64_t>(std::ldexp(m, 53)), e - 53);
}

TEST(Geometry, StepIsTheFloatNearestToOneTenth) { EXPECT_EQ(bits_of(geometry::STEP), 0x3DCCCCCDu); }

struct rounding_case {
  wide_real q;
  int32_t expected;
};

// Halves away from zero, and the whole edge of the 32-bit range: a sum whose
// truncation leaves the range, or NaN, gives INT32_MIN. The last rows need
// all 64 bits: in double the quotient itself would round to the half.
TEST(Geometry, RoundQuotientOverItsWholeRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const rounding_case cases[] = {
      {wide(0.0), 0},
      {wide(-0.0), 0},
      {wide(0.49), 0},
      {wide(-0.49), 0},
      {wide(0.5), 1},
      {wide(-0.5), -1},
      {wide(2.5), 3},
      {wide(-2.5), -3},
      {wide(100.49999), 100},
      {wide(0x1p-1000), 0},
      {wide(2147483646.5), 2147483647},
      {wide(2147483647.0), 2147483647},
      {wide(2147483647.4999), 2147483647},
      {wide(2147483647.5), INT32_MIN},
      {wide(2147483648.0), INT32_MIN},
      {wide(-2147483647.5), -2147483648},
      {wide(-2147483648.0), -2147483648},
      {wide(-2147483648.4999), -2147483648},
      {wide(-2147483648.5), INT32_MIN},
      {wide(-2147483649.0), INT32_MIN},
      {wide(0x1p32), INT32_MIN},
      {wide(1e30), INT32_MIN},
      {wide(-1e30), INT32_MIN},
      {wide(inf), INT32_MIN},
      {wide(-inf), INT32_MIN},
      {wide(std::numeric_limits<double>::quiet_NaN()), INT32_MIN},
      // 34.5 - 2^-58: 35 - 2^-58 fits in 64 bits, so the sum truncates to 34.
      {finite(false, 69 * (uint64_t{1} << 57) - 1, -58), 34},
      {finite(true, 69 * (uint64_t{1} << 57) - 1, -58), -34},
      // 0.5 - 2^-65: the sum 1 - 2^-65 is a tie between 1 - 2^-64 and 1,
      // and goes to 1.
      {finite(false, ~uint64_t{0}, -65), 1},
      // 2^31 - 0.5 - 2^-33: the sum 2^31 - 2^-33 fits in 64 bits, below 2^31.
      {finite(false, ~uint64_t{0} - (uint64_t{1} << 32), -33), 2147483647},
      // -(2^31 + 0.5 - 2^-32): the sum -(2^31 + 1 - 2^-32) truncates to -2^31.
      {finite(true, (uint64_t{1} << 63) + (uint64_t{1} << 31) - 1, -32), -2147483648},
  };
  for (const rounding_case& c : cases)
    EXPECT_EQ(round_quotient(c.q), c.expected) << c.q.neg << " " << c.q.sig << " * 2^" << c.q.exp;
}

struct shape_case {
  float xmin, xmax, ymin, ymax;
  int64_t nx, ny, npts;
};

TEST(Geometry, ShapesFromBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float max = std::numeric_limits<float>::max();
  const shape_case cases[] = {
      {0, 10, 0, 5, 101, 51, 5151},
      {3.5f, 3.5f, -7, -7, 1, 1, 1},
      {0.0f, -0.1f, 0, 5, 0, 51, 0},
      {10, 0, 5, 0, -99, -49, 4851},
      {-180, 180, -90, 90, 3601, 1801, 6485401},
      {0, 1e30f, 0, 1e30f, -2147483647, -2147483647, int64_t{2147483647} * 2147483647},
      {-max, max, 0, 0x1p-149f, -2147483647, 1, -2147483647},
      {0, nan, 0, 0, -2147483647, 1, -2147483647},
      {0, inf, -inf, 0, -2147483647, -2147483647, int64_t{2147483647} * 2147483647},
      {inf, inf, -inf, -inf, -2147483647, -2147483647, int64_t{2147483647} * 2147483647},
      {0, 0.05f, 0, 0.15f, 2, 3, 6},
      // Reversed by less than half a step the gap rounds to none: one row;
      // by half a step (0.05f is exactly half of the step), to minus one.
      {0, 0.2f, 0, -0.04f, 3, 1, 3},
      {0, 0.2f, 0, -0.05f, 3, 0, 0},
      // The difference needs 55 bits and the quotient is 34.5 - 2.2e-15: in
      // double that rounds to 34.5 and gives a 36th column.
      {-0x1.fffffep-29f, 0x1.b9999ap+1f, 0x1.000002p-28f, 0x1.89999ap+2f, 35, 62, 35 * 62},
  };
  for (const shape_case& c : cases) {
    geometry::grid_shape g = compute_shape(c.xmin, c.xmax, c.ymin, c.ymax);
    EXPECT_EQ(g.nx, c.nx) << c.xmin << " " << c.xmax;
    EXPECT_EQ(g.ny, c.ny) << c.ymin << " " << c.ymax;
    EXPECT_EQ(g.npts, c.npts);
    // The exact reference that the end-to-end tables lay their files out by.
    const reference::grid_shape r = reference::shape(c.xmin, c.xmax, c.ymin, c.ymax);
    EXPECT_EQ(r.nx, c.nx) << "reference: " << c.xmin << " " << c.xmax;
    EXPECT_EQ(r.ny, c.ny) << "reference: " << c.ymin << " " << c.ymax;
  }
}

struct node_case {
  uint32_t base;  // bits of xmin or ymax
  int64_t n;      // column or row index
  bool is_y;
  uint32_t expected;
};

// Signs of zero, cancellation, NaN, infinities, subnormals, the ends of the
// index range, and a sum that the 64-bit step rounds onto a float midpoint.
TEST(Geometry, NodeCoordinateEdges) {
  const node_case cases[] = {
      {0x80000000u, 0, false, 0x00000000u},  // -0 + 0 is +0
      {0x80000000u, 0, true, 0x80000000u},   // -0 - 0 is -0
      {0x00000000u, 0, true, 0x00000000u},
      {0xBDCCCCCDu, 1, false, 0x00000000u},  // -STEP + STEP
      {0x3DCCCCCDu, 1, true, 0x00000000u},
      {0x7F800000u, 5, false, 0x7F800000u},
      {0xFF800000u, -5, true, 0xFF800000u},
      {0x7FC00001u, 3, false, 0x7FC00001u},  // a NaN keeps its payload
      {0x7F800001u, 3, false, 0x7FC00001u},  // and is made quiet
      {0xFFA00123u, 3, true, 0xFFE00123u},
      {0x00000001u, 0, false, 0x00000001u},  // subnormal bases
      {0x807FFFFFu, 0, true, 0x807FFFFFu},
      {0x00000001u, 1, false, 0x3DCCCCCDu},
      {0x7F7FFFFFu, 2147483647, false, 0x7F7FFFFFu},
      {0x00000000u, INT64_MAX, false, 0x5D4CCCCDu},  // the product rounds
      {0x00000000u, INT64_MIN, true, 0x5D4CCCCDu},
      // 2^23 + 2^26 * STEP = 15099494.5: a tie, to even.
      {0x4B000000u, 67108864, false, 0x4B666666u},
      {0x4B000000u, -67108864, true, 0x4B666666u},
      // 2^49 + 2^26 + (2^25 - 2^-27): rounded to 64 bits that is the float
      // midpoint 2^49 + 3 * 2^25, which goes to even, up; rounded once it
      // would go down.
      {0x58000001u, 335544315, false, 0x58000002u},
      {0x58000001u, -335544315, true, 0x58000002u},
      // Past the exact 64-bit sum the general one runs, which jams the bits it
      // shifts out of the smaller operand into its lowest bit. Without the jam
      // no node changes, so no row here can tell the two apart: with the
      // larger operand's top bit at 2^125 units, bits are lost only from a
      // float 103 or more places below the product (then below 2^23 units,
      // while the product has no bit below 2^62, so the sum with or without
      // the lost bits lies strictly between two multiples of 2^60 and rounds
      // to the same 64 bits), or from the product 63 or more places below a
      // float (then below 2^63 units: either rounding to 64 bits stays within
      // 2^64 of the float, whose neighbouring float midpoints lie 2^100 or
      // more away, so both round to that float).
      // Large indexes, on both sides of the exact 64-bit sum (below 2^39) and
      // of the product rounded to 64 bits (2^40 and more): a base that
      // cancels the top of the offset leaves a sum one unit of 2^-27 below a
      // float midpoint, on it (to even, either way) or one unit above.
      {0xD01FACFBu, 107156557819, false, 0x444164D8u},  // 2^36, below
      {0x501FACFBu, 107156557819, true, 0xC44164D8u},  // 2^36, below
      {0xD01F2CFBu, 106821013504, false, 0x444164D8u},  // 2^36, on
      {0x501F2CFBu, 106821013504, true, 0xC44164D8u},  // 2^36, on
      {0xD01EACFBu, 106485469189, false, 0x444164D9u},  // 2^36, above
      {0x501EACFBu, 106485469189, true, 0xC44164D9u},  // 2^36, above
      {0xCFF0C2E8u, 80786120699, false, 0x44DBC8FBu},  // 2^36, below
      {0x4FF0C2E8u, 80786120699, true, 0xC4DBC8FBu},  // 2^36, below
      {0xCFEFC2E8u, 80450576384, false, 0x44DBC8FCu},  // 2^36, on
      {0x4FEFC2E8u, 80450576384, true, 0xC4DBC8FCu},  // 2^36, on
      {0xCFEEC2E8u, 80115032069, false, 0x44DBC8FCu},  // 2^36, above
      {0x4FEEC2E8u, 80115032069, true, 0xC4DBC8FCu},  // 2^36, above
      {0xD10439F0u, 354942337019, false, 0x45076CE2u},  // 2^38, below
      {0x510439F0u, 354942337019, true, 0xC5076CE2u},  // 2^38, below
      {0xD10419F0u, 354606792704, false, 0x45076CE2u},  // 2^38, on
      {0x510419F0u, 354606792704, true, 0xC5076CE2u},  // 2^38, on
      {0xD103F9F0u, 354271248389, false, 0x45076CE3u},  // 2^38, above
      {0x5103F9F0u, 354271248389, true, 0xC5076CE3u},  // 2^38, above
      {0xD1A9A8FAu, 910855602171, false, 0x45F7330Bu},  // 2^39, below
      {0x51A9A8FAu, 910855602171, true, 0xC5F7330Bu},  // 2^39, below
      {0xD1A998FAu, 910520057856, false, 0x45F7330Cu},  // 2^39, on
      {0x51A998FAu, 910520057856, true, 0xC5F7330Cu},  // 2^39, on
      {0xD1A988FAu, 910184513541, false, 0x45F7330Cu},  // 2^39, above
      {0x51A988FAu, 910184513541, true, 0xC5F7330Cu},  // 2^39, above
      {0xD218A943u, 1639187021819, false, 0x463FC1EAu},  // 2^40, below
      {0x5218A943u, 1639187021819, true, 0xC63FC1EAu},  // 2^40, below
      {0xD218A143u, 1638851477504, false, 0x463FC1EAu},  // 2^40, on
      {0x5218A143u, 1638851477504, true, 0xC63FC1EAu},  // 2^40, on
      {0xD2189943u, 1638515933189, false, 0x463FC1EAu},  // 2^40, above
      {0x52189943u, 1638515933189, true, 0xC63FC1EAu},  // 2^40, above
      {0xD8509872u, 9174127252340731, false, 0x4C8D4642u},  // 2^53, below
      {0x58509872u, 9174127252340731, true, 0xCC8D4642u},  // 2^53, below
      {0xD89B7F6Cu, 13677726544166912, false, 0x4C8D4642u},  // 2^53, on
      {0x589B7F6Cu, 13677726544166912, true, 0xCC8D4642u},  // 2^53, on
      {0xD572E900u, 166927326511109, false, 0x4C8D4642u},  // 2^47, above
      {0x5572E900u, 166927326511109, true, 0xCC8D4642u},  // 2^47, above
      {0xDC66DCECu, 2599286445206142971, false, 0x51282768u},  // 2^61, below
      {0x5C66DCECu, 2599286445206142971, true, 0xD1282768u},  // 2^61, below
      {0xDC68DCECu, 2621804443007451136, false, 0x51282768u},  // 2^61, on
      {0x5C68DCECu, 2621804443007451136, true, 0xD1282768u},  // 2^61, on
      {0xDC6ADCECu, 2644322440808759301, false, 0x51282768u},  // 2^61, above
      {0x5C6ADCECu, 2644322440808759301, true, 0xD1282768u},  // 2^61, above
      // The largest base whose sum is one 64-bit addition, with indexes on
      // both sides of 2^39, where the sum stops being one, and up to 2^41.
      {0x517FFFFFu, 549755813887, false, 0x51E66666u},
      {0x517FFFFFu, 549755813887, true, 0x504CCCC8u},
      {0x517FFFFFu, 549755813888, false, 0x51E66666u},
      {0x517FFFFFu, 549755813888, true, 0x504CCCC8u},
      {0x517FFFFFu, 1099511640121, false, 0x52266666u},
      {0x517FFFFFu, 1099511640121, true, 0xD119999Bu},
      {0xD17FFFFFu, 1099511640121, false, 0x5119999Bu},
      {0xD17FFFFFu, 1099511640121, true, 0xD2266666u},
      {0x517FFFFFu, 2199023255551, false, 0x52866666u},
      {0x517FFFFFu, 2199023255551, true, 0xD20CCCCDu},
      {0x517FFFFFu, 2199023255553, false, 0x52866666u},
      {0x517FFFFFu, 2199023255553, true, 0xD20CCCCDu},
      // The smallest base above it: its significand alone fills 64 bits.
      {0x51FFFFFFu, 549755813887, false, 0x52333333u},
      {0x51FFFFFFu, 549755813887, true, 0x51999999u},
      {0x51FFFFFFu, 123456789, false, 0x520002F1u},
      {0x51FFFFFFu, 123456789, true, 0x51FFFA1Cu},
  };
  for (const node_case& c : cases) {
    const float base = from_bits(c.base);
    const float v = c.is_y ? geometry::node_y(base, c.n) : geometry::node_x(base, c.n);
    EXPECT_EQ(bits_of(v), c.expected) << std::hex << c.base << (c.is_y ? " - " : " + ") << std::dec << c.n;
    const float r = reference::node_coordinate(base, c.n, c.is_y);
    EXPECT_EQ(bits_of(r), c.expected) << "reference: " << std::hex << c.base << (c.is_y ? " - " : " + ") << std::dec
                                      << c.n;
  }
}

// The geometry against the exact reference, which shares none of its
// arithmetic (tests/reference/geometry_reference.h): every kind of float
// for a base, bounds as a user types them, and indexes of every size.
TEST(Geometry, NodeCoordinatesMatchTheExactReference) {
  EXPECT_EQ(geometry::node_y(0.5f, 5), -std::ldexp(1.0f, -27));
  EXPECT_EQ(geometry::node_x(0.0f, 100), 10.0f);

  std::mt19937_64 gen(12345);
  std::uniform_int_distribution<int> exp_dist(-20, 19);
  std::uniform_int_distribution<uint32_t> mant_dist(1u << 23, (1u << 24) - 1);
  std::uniform_int_distribution<int> tenths(-3600, 3600);
  std::uniform_int_distribution<int64_t> r_dist(0, 4000);
  for (int i = 0; i < 200000; ++i) {
    float base = i % 3 == 0   ? from_bits(static_cast<uint32_t>(gen()))
                 : i % 3 == 1 ? static_cast<float>(tenths(gen)) / 10.0f
                              : std::ldexp(static_cast<float>(mant_dist(gen)), exp_dist(gen) - 24);
    if (i % 2) base = -base;
    const uint64_t raw = gen();
    const int64_t r = i % 7 == 0   ? static_cast<int64_t>(raw % 2147483648u)
                      : i % 7 == 1 ? static_cast<int64_t>(raw)
                      : i % 7 == 2 ? -r_dist(gen)
                                   : r_dist(gen);
    ASSERT_EQ(bits_of(geometry::node_x(base, r)), bits_of(reference::node_x(base, r)))
        << std::hex << bits_of(base) << " + " << std::dec << r;
    ASSERT_EQ(bits_of(geometry::node_y(base, r)), bits_of(reference::node_y(base, r)))
        << std::hex << bits_of(base) << " - " << std::dec << r;
  }
}

void expect_reference_shape(float xmin, float xmax, float ymin, float ymax) {
  const geometry::grid_shape g = compute_shape(xmin, xmax, ymin, ymax);
  const reference::grid_shape r = reference::shape(xmin, xmax, ymin, ymax);
  ASSERT_EQ(g.nx, r.nx) << std::hexfloat << xmin << " .. " << xmax;
  ASSERT_EQ(g.ny, r.ny) << std::hexfloat << ymin << " .. " << ymax;
  ASSERT_EQ(g.npts, r.npts);
}

TEST(Geometry, ShapesMatchTheExactReference) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> specials = {0.0f, 0x1p-149f, 0x1.fffffcp-127f, 0x1p-126f, 0x1.fffffep+127f, inf,
                                 std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.05f, 0.1f, geometry::STEP,
                                 180.0f, 1e-30f, 1e30f, 214748364.8f, 214748364.7f};
  const size_t n = specials.size();
  for (size_t i = 0; i < n; ++i) specials.push_back(-specials[i]);
  for (float a : specials)
    for (float b : specials) ASSERT_NO_FATAL_FAILURE(expect_reference_shape(a, b, b, a));

  // Bounds whose quotient lies just off k + 0.5: the upper bound is the
  // float nearest (k + 0.5) * STEP (exact in a double) and the lower one the
  // floats around what is left, so that the difference needs more than 53 bits.
  for (int k = 0; k < 20000; ++k) {
    const double target = (k + 0.5) * static_cast<double>(geometry::STEP);
    const float high = static_cast<float>(target);
    const float rest = static_cast<float>(static_cast<double>(high) - target);
    for (float low : {rest, std::nextafter(rest, 1.0f), std::nextafter(rest, -1.0f)})
      ASSERT_NO_FATAL_FAILURE(expect_reference_shape(low, high, -high, -low));
  }

  std::mt19937_64 gen(20240612);
  std::uniform_int_distribution<int> tenths(-3600, 3600);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_NO_FATAL_FAILURE(expect_reference_shape(from_bits(static_cast<uint32_t>(gen())),
                                                   from_bits(static_cast<uint32_t>(gen())),
                                                   static_cast<float>(tenths(gen)) / 10.0f,
                                                   static_cast<float>(tenths(gen)) / 10.0f));
  }
}

// The computation as it was done in a long double of 64-bit significand:
// the reference that the integer path must reproduce bit for bit. The
// comparisons are templates, instantiated only where such a type exists.
template <typename Ext>
struct extended_path {
  static Ext value(const wide_real& w) {
    if (w.kind == wide_real::NOT_A_NUMBER) return std::numeric_limits<Ext>::quiet_NaN();
    const Ext magnitude =
        w.kind == wide_real::AN_INFINITY ? std::numeric_limits<Ext>::infinity() : std::ldexp(static_cast<Ext>(w.sig), w.exp);
    return w.neg ? -magnitude : magnitude;
  }
  static int32_t rounded(Ext q) {
    Ext s = q > 0 ? q + static_cast<Ext>(0.5) : q - static_cast<Ext>(0.5);
    if (!(s > static_cast<Ext>(-2147483649.0) && s < static_cast<Ext>(2147483648.0))) return INT32_MIN;
    return static_cast<int32_t>(s);
  }
  static Ext quotient(float low, float high) {
    Ext diff = static_cast<Ext>(high) - static_cast<Ext>(low);
    return diff / static_cast<Ext>(geometry::STEP);
  }
  static float node(float base, int64_t n, bool is_y) {
    const Ext offset = static_cast<Ext>(n) * static_cast<Ext>(geometry::STEP);
    return static_cast<float>(is_y ? static_cast<Ext>(base) - offset : static_cast<Ext>(base) + offset);
  }

  // Same value, same sign of zero, same kind.
  static bool same(Ext a, Ext b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
  }

  static void check_quotient(float low, float high) {
    const wide_real w = geometry::count_quotient(low, high);
    const Ext q = quotient(low, high);
    ASSERT_TRUE(same(value(w), q)) << std::hexfloat << low << " .. " << high << ": " << static_cast<double>(q);
    ASSERT_EQ(round_quotient(w), rounded(q)) << std::hexfloat << low << " .. " << high;
    const geometry::grid_shape g = compute_shape(low, high, high, low);
    ASSERT_EQ(g.nx, int64_t{rounded(q)} + 1);
    ASSERT_EQ(g.ny, int64_t{rounded(quotient(high, low))} + 1);
  }
  static void check_rounding(const wide_real& w) {
    ASSERT_EQ(round_quotient(w), rounded(value(w))) << w.neg << " " << w.sig << " * 2^" << w.exp;
  }
  static void check_node(float base, int64_t n) {
    for (bool is_y : {false, true}) {
      const float got = is_y ? geometry::node_y(base, n) : geometry::node_x(base, n);
      ASSERT_EQ(bits_of(got), bits_of(node(base, n, is_y)))
          << std::hex << bits_of(base) << (is_y ? " - " : " + ") << std::dec << n;
    }
  }
};

constexpr bool HAS_64_BIT_EXTENDED = std::numeric_limits<long double>::digits == 64;
// Why the comparison skips: the reason, with this platform's width.
[[maybe_unused]] std::string no_extended() {
  return "long double has a " + std::to_string(std::numeric_limits<long double>::digits) +
         "-bit significand here, not 64: there is no extended-precision path to compare with; "
         "the tables above, with their expected values, run on every platform";
}

// Floats that the edges are made of: zeros, the smallest and largest
// subnormals and normals, infinities, NaN, and values near the step.
std::vector<float> special_floats() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f, 0x1p-149f, 0x1.fffffcp-127f, 0x1p-126f, 0x1.fffffep+127f, inf,
                          std::numeric_limits<float>::quiet_NaN(), from_bits(0x7F800001u),
                          0.5f, 1.0f, 0.1f, geometry::STEP, 0x1.99999cp-4f, 180.0f, 90.0f, 1e-30f, 1e30f,
                          0x1p24f, 0x1p40f, 0x1.000002p+49f, 214748364.8f, 214748364.7f};
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

template <typename Ext>
void compare_quotients() {
  static_assert(std::numeric_limits<Ext>::digits == 64);
  using ref = extended_path<Ext>;
  const std::vector<float> specials = special_floats();
  for (float a : specials)
    for (float b : specials) ASSERT_NO_FATAL_FAILURE(ref::check_quotient(a, b));

  // Bounds whose quotient lies just off n + 0.5: the upper bound is the
  // float nearest (n + 0.5) * STEP and the lower one the floats around
  // what is left, so that the difference needs far more than 53 bits.
  for (int64_t n = 0; n < 20000; ++n) {
    const Ext target = (static_cast<Ext>(n) + static_cast<Ext>(0.5)) * static_cast<Ext>(geometry::STEP);  // exact
    const float high = static_cast<float>(target);
    const float rest = static_cast<float>(static_cast<Ext>(high) - target);
    for (float low : {rest, std::nextafter(rest, 1.0f), std::nextafter(rest, -1.0f)}) {
      ASSERT_NO_FATAL_FAILURE(ref::check_quotient(low, high));
      ASSERT_NO_FATAL_FAILURE(ref::check_quotient(-high, -low));
    }
  }

  std::mt19937_64 gen(20240612);
  std::uniform_int_distribution<int> tenths(-3600, 3600);
  std::uniform_real_distribution<float> degrees(-400.0f, 400.0f);
  for (int i = 0; i < 1000000; ++i) {
    // Random bit patterns, then bounds as a user types them.
    ASSERT_NO_FATAL_FAILURE(ref::check_quotient(from_bits(static_cast<uint32_t>(gen())),
                                                from_bits(static_cast<uint32_t>(gen()))));
    const float low = i % 2 ? static_cast<float>(tenths(gen)) / 10.0f : degrees(gen);
    const float high = i % 3 ? static_cast<float>(tenths(gen)) / 10.0f : degrees(gen);
    ASSERT_NO_FATAL_FAILURE(ref::check_quotient(low, high));
  }
}

TEST(GeometryExtended, QuotientsAndCountsMatchTheExtendedPath) {
  if constexpr (HAS_64_BIT_EXTENDED)
    compare_quotients<long double>();
  else
    GTEST_SKIP() << no_extended();
}

template <typename Ext>
void compare_rounding() {
  static_assert(std::numeric_limits<Ext>::digits == 64);
  using ref = extended_path<Ext>;
  // Halves n + 0.5 (all from -99.5 to 99.5, then random ones up to 2^32 in
  // magnitude) and their 64-bit neighbours: sig * 2^exp with sig moved by
  // -2 .. 2.
  std::mt19937_64 gen(7);
  for (int i = 0; i < 1000000; ++i) {
    const int64_t n = i < 200 ? i - 100 : static_cast<int64_t>(gen() % (uint64_t{1} << 33)) - (int64_t{1} << 32);
    const uint64_t twice = static_cast<uint64_t>(2 * (n < 0 ? -n : n) + 1);  // 2|n| + 1 halves
    const int shift = 64 - static_cast<int>(std::bit_width(twice));
    const uint64_t sig = twice << shift;
    const int32_t exp = -1 - shift;
    for (int d = -2; d <= 2; ++d) ASSERT_NO_FATAL_FAILURE(ref::check_rounding(finite(n < 0, sig + static_cast<uint64_t>(d), exp)));
    // Random values from 2^-70 to 2^40.
    const uint64_t r = gen() | (uint64_t{1} << 63);
    ASSERT_NO_FATAL_FAILURE(ref::check_rounding(finite((gen() & 1) != 0, r, static_cast<int32_t>(gen() % 110) - 133)));
  }
  for (double d : {0.0, -0.0, 0.5, -0.5, 0x1p-1074, 2147483647.5, -2147483648.5, 1e300})
    ASSERT_NO_FATAL_FAILURE(ref::check_rounding(wide(d)));
}

TEST(GeometryExtended, RoundingMatchesTheExtendedPath) {
  if constexpr (HAS_64_BIT_EXTENDED)
    compare_rounding<long double>();
  else
    GTEST_SKIP() << no_extended();
}

template <typename Ext>
void compare_nodes() {
  static_assert(std::numeric_limits<Ext>::digits == 64);
  using ref = extended_path<Ext>;
  const std::vector<float> specials = special_floats();
  const int64_t indices[] = {0, 1, 2, 3, 10, 335544315, 2147483647, -2147483647, int64_t{1} << 40,
                             (int64_t{1} << 40) + 1, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (float base : specials)
    for (int64_t n : indices) ASSERT_NO_FATAL_FAILURE(ref::check_node(base, n));

  std::mt19937_64 gen(99);
  std::uniform_int_distribution<int64_t> columns(0, 4000);
  std::uniform_int_distribution<int> tenths(-3600, 3600);
  for (int i = 0; i < 1000000; ++i) {
    // Random bit patterns with indices of every size.
    const float base = from_bits(static_cast<uint32_t>(gen()));
    const uint64_t raw = gen();
    const int64_t n = i % 3 == 0 ? columns(gen)
                      : i % 3 == 1 ? static_cast<int64_t>(raw % 4294967295u) - 2147483647
                                   : static_cast<int64_t>(raw);
    ASSERT_NO_FATAL_FAILURE(ref::check_node(base, n));
    // Bounds as a user types them.
    ASSERT_NO_FATAL_FAILURE(ref::check_node(static_cast<float>(tenths(gen)) / 10.0f, columns(gen)));
    // Large bases with indices 5 (2^t + c), whose offsets are c/2 + 2^(t-1)
    // plus a tail near 2^-27: sums that land on or near float midpoints.
    const int t = static_cast<int>(gen() % 34);
    const int64_t c = static_cast<int64_t>(gen() % 7) - 3;
    const float big = std::ldexp(static_cast<float>((gen() & 0xFFFFFF) | 0x800000), static_cast<int>(gen() % 40));
    ASSERT_NO_FATAL_FAILURE(ref::check_node(big, 5 * ((int64_t{1} << t) + c)));
  }
}

TEST(GeometryExtended, NodeCoordinatesMatchTheExtendedPath) {
  if constexpr (HAS_64_BIT_EXTENDED)
    compare_nodes<long double>();
  else
    GTEST_SKIP() << no_extended();
}

}  // namespace
