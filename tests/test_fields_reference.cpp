/*
 * Checks how numbers are laid out in fixed-width text fields, first against tables of exact
 * expected strings and then against properties that must hold for randomly drawn floats. A value
 * passes through field or field_double into guarded, which runs the routine inside a buffer of
 * guard bytes and returns the w characters it wrote. The table tests use non-fatal expectations,
 * so one run reports each bad row, while the two random tests stop at their first failure. Tests
 * share no mutable state, and the random generators have constant seeds.
 */
#include "reference/fields_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using reference::E11_5;
using reference::EXPONENT;
using reference::F8_2;
using reference::F9_2;
using reference::field_desc;
using reference::FIXED_POINT;

namespace {

// This character must never occur in a legitimate field, because guarded takes finding it inside
// the field as proof of an unwritten position.
constexpr char GUARD = '\x7f';
constexpr int MARGIN = 8;

// Reaches values that are awkward to write as literals, such as subnormals and NaNs with a chosen
// sign or payload.
float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

const float INF = std::numeric_limits<float>::infinity();
const float QNAN = std::numeric_limits<float>::quiet_NaN();

// Both routines write into the middle of a guarded buffer, so a field that
// writes past either end or leaves a position unwritten shows up.
template <typename T, typename F>
std::string guarded(const field_desc& desc, T value, F write) {
  // The field may be at most 64 wide: a larger w would move the trailing guard check beyond the
  // array. The widest descriptor used here is 50.
  char buf[MARGIN + 64 + MARGIN];
  std::memset(buf, GUARD, sizeof buf);
  write(desc, value, buf + MARGIN);
  for (int i = 0; i < MARGIN; ++i) {
    EXPECT_EQ(buf[i], GUARD) << "written before the field";
    // The trailing guard starts right after w, not at the end of the array, so a single extra
    // character is caught. A terminating NUL would fail here too.
    EXPECT_EQ(buf[MARGIN + desc.w + i], GUARD) << "written past w";
  }
  // The length comes from desc.w since the field has no terminator.
  std::string s(buf + MARGIN, static_cast<size_t>(desc.w));
  EXPECT_EQ(s.find(GUARD), std::string::npos) << "position left unwritten: " << s;
  return s;
}

std::string field(const field_desc& desc, float value) {
  return guarded(desc, value, reference::write_float);
}

std::string field_double(const field_desc& desc, double value) {
  return guarded(desc, value, reference::output_float);
}

// The text includes leading blanks, so a row checks alignment as well as digits. As value is a
// float, the result follows the stored binary value, not the decimal literal in the row.
struct Case {
  const char* what;
  field_desc desc;
  float value;
  const char* text;
};

void check_cases(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(field(c.desc, c.value), c.text) << c.what;
  }
}

// Deduces the row count from the array, so adding a row needs no other change.
template <size_t N>
void check_cases(const Case (&cases)[N]) {
  check_cases(cases, N);
}

bool all_asterisks(const std::string& s) { return s.find_first_not_of('*') == std::string::npos; }

}  // namespace

TEST(NumberFields, LongitudeField) {
  // Nine columns hold 999999.99, but a minus sign costs one, so the negative limit is a digit
  // shorter. 0.125 is exact in binary and so a true tie, which goes away from zero. A negative
  // value that rounds to zero loses its sign.
  const Case cases[] = {
      {"zero", F9_2, 0.0f, "     0.00"},
      {"negative zero", F9_2, -0.0f, "     0.00"},
      {"12.3", F9_2, 12.3f, "    12.30"},
      {"-179.9 stored below", F9_2, -179.9f, "  -179.90"},
      {"-179.95 stored -179.949996", F9_2, -179.95f, "  -179.95"},
      {"exact half rounds away", F9_2, 0.125f, "     0.13"},
      {"negative exact half", F9_2, -0.125f, "    -0.13"},
      {"0.005 stored just below", F9_2, 0.005f, "     0.00"},
      {"0.0051", F9_2, 0.0051f, "     0.01"},
      {"-0.001 shows as zero", F9_2, -0.001f, "     0.00"},
      {"-0.006", F9_2, -0.006f, "    -0.01"},
      {"99.999 carries", F9_2, 99.999f, "   100.00"},
      {"0.995 stored above", F9_2, 0.995f, "     1.00"},
      {"largest that fits", F9_2, 999999.94f, "999999.94"},
      {"too large", F9_2, 1000000.0f, "*********"},
      {"most negative that fits", F9_2, -99999.99f, "-99999.99"},
      {"too negative", F9_2, -100000.0f, "*********"},
      {"NaN", F9_2, QNAN, "      NaN"},
      {"+inf", F9_2, INF, "+Infinity"},
      {"-inf", F9_2, -INF, "-Infinity"},
  };
  check_cases(cases);
}

TEST(NumberFields, LatitudeField) {
  // One column fewer than the longitude field, so +Infinity no longer fits and the short +Inf
  // appears. The float nearest -9999.995 is slightly beyond it, so it rounds to -10000.00, which
  // needs nine columns.
  const Case cases[] = {
      {"45.5", F8_2, 45.5f, "   45.50"},
      {"-89.95 stored -89.949996", F8_2, -89.95f, "  -89.95"},
      {"-2^-27 shows as zero", F8_2, -std::ldexp(1.0f, -27), "    0.00"},
      {"0.999", F8_2, 0.999f, "    1.00"},
      {"largest that fits", F8_2, 99999.99f, "99999.99"},
      {"too large", F8_2, 100000.0f, "********"},
      {"most negative that fits", F8_2, -9999.99f, "-9999.99"},
      {"rounds to -10000.00", F8_2, -9999.995f, "********"},
      {"NaN", F8_2, QNAN, "     NaN"},
      {"+inf", F8_2, INF, "    +Inf"},
      {"-inf", F8_2, -INF, "    -Inf"},
  };
  check_cases(cases);
}

TEST(NumberFields, ValueField) {
  const float max = std::numeric_limits<float>::max();
  // The digits start right after the point, so 1 is 0.10000E+01. A minus would make twelve
  // characters, and the optional leading 0 is dropped to stay within eleven. When rounding
  // overflows the digits, the exponent rises: 9.999996 becomes 0.10000E+02.
  const Case cases[] = {
      {"zero", E11_5, 0.0f, "0.00000E+00"},
      {"negative zero", E11_5, -0.0f, "0.00000E+00"},
      {"1", E11_5, 1.0f, "0.10000E+01"},
      {"-1 gives up the 0", E11_5, -1.0f, "-.10000E+01"},
      {"0.1", E11_5, 0.1f, "0.10000E+00"},
      {"123.456", E11_5, 123.456f, "0.12346E+03"},
      {"carry into the exponent", E11_5, 9.999996f, "0.10000E+02"},
      {"carry from below 1", E11_5, 0.999999f, "0.10000E+01"},
      {"carry at 5 digits", E11_5, 99999.7f, "0.10000E+06"},
      {"-0.001", E11_5, -0.001f, "-.10000E-02"},
      {"subnormal 1e-40", E11_5, 1e-40f, "0.99999E-40"},
      {"smallest subnormal", E11_5, from_bits(0x00000001), "0.14013E-44"},
      {"smallest normal", E11_5, from_bits(0x00800000), "0.11755E-37"},
      {"negative smallest normal", E11_5, from_bits(0x80800000), "-.11755E-37"},
      {"largest finite", E11_5, max, "0.34028E+39"},
      {"its negative", E11_5, -max, "-.34028E+39"},
      {"NaN", E11_5, QNAN, "        NaN"},
      {"+inf", E11_5, INF, "  +Infinity"},
      {"-inf", E11_5, -INF, "  -Infinity"},
  };
  check_cases(cases);
}

TEST(NumberFields, FixedPointRounding) {
  const field_desc f9_3{FIXED_POINT, 9, 3};
  const field_desc f5_1{FIXED_POINT, 5, 1};
  // These rows follow a carry through each shape of number. With two decimals, 0.0099 reaches the
  // half unit 0.005 and shows 0.01, while 0.0009 lies a decade lower and cannot.
  const Case cases[] = {
      {"rounds down", F9_2, 1.294f, "     1.29"},
      {"carry stops at a digit below 9", F9_2, 1.299f, "     1.30"},
      {"carry adds a digit before the point", F9_2, 9.996f, "    10.00"},
      {"carry gives the point a digit before it", F9_2, -0.995f, "    -1.00"},
      {"carry eats a zero after the point", F9_2, 0.096f, "     0.10"},
      {"carry eats one of two zeros", f9_3, 0.0096f, "    0.010"},
      {"one leading zero, kept digit", F9_2, 0.05f, "     0.05"},
      // Below one unit of the last decimal: only the half-unit decade rounds up.
      {"half unit, first digit 9", F9_2, 0.0099f, "     0.01"},
      {"half unit, first digit 4", F9_2, 0.0049f, "     0.00"},
      {"negative half unit", F9_2, -0.0051f, "    -0.01"},
      {"negative below half unit", F9_2, -0.0049f, "     0.00"},
      {"one decimal, first digit 6", f5_1, 0.06f, "  0.1"},
      {"one decimal, first digit 4", f5_1, 0.04f, "  0.0"},
      {"a decade further down never rounds up", F9_2, 0.0009f, "     0.00"},
      {"smallest subnormal", F9_2, from_bits(0x00000001), "     0.00"},
      {"negative smallest subnormal", F9_2, from_bits(0x80000001), "     0.00"},
      {"negative zero bits", F9_2, from_bits(0x80000000), "     0.00"},
  };
  check_cases(cases);
}

// Digits past the 25 that the conversion gives are written as zeros.
TEST(NumberFields, DigitsBeyondTheConversion) {
  // A power of two is exact in a float, so all 31 digits are known and the zeros that replace the
  // last six are unambiguous.
  const float big = std::ldexp(1.0f, 100);  // 1267650600228229401496703205376
  EXPECT_EQ(field({FIXED_POINT, 40, 2}, big), "      1267650600228229401496703000000.00");
  EXPECT_EQ(field({EXPONENT, 40, 30}, big), "    0.126765060022822940149670300000E+31");
}

TEST(NumberFields, WidthLimits) {
  // The 0 before the point is the only character that may be given up; a sign or digit that does
  // not fit turns the whole field into asterisks. Zero in one column fails because .0 already
  // needs two.
  const Case cases[] = {
      {"room for the 0", {FIXED_POINT, 4, 2}, 0.5f, "0.50"},
      {"0 given up", {FIXED_POINT, 3, 2}, 0.5f, ".50"},
      {"minus, 0 given up", {FIXED_POINT, 4, 2}, -0.5f, "-.50"},
      {"no room for the minus", {FIXED_POINT, 3, 2}, -0.5f, "***"},
      {"fits exactly", {FIXED_POINT, 7, 2}, 9999.99f, "9999.99"},
      {"rounding pushes it over", {FIXED_POINT, 7, 2}, 9999.995f, "*******"},
      {"zero in one column", {FIXED_POINT, 1, 1}, 0.0f, "*"},
      {"exponent, 0 given up", {EXPONENT, 10, 5}, 1.0f, ".10000E+01"},
      {"exponent, one short", {EXPONENT, 9, 5}, 1.0f, "*********"},
      {"exponent, no room for the minus", {EXPONENT, 10, 5}, -1.0f, "**********"},
      {"exponent, minus and 0", {EXPONENT, 12, 5}, -1.0f, "-0.10000E+01"},
      {"exponent, blanks", {EXPONENT, 14, 2}, 250.0f, "      0.25E+03"},
  };
  check_cases(cases);
}

// Three-digit exponents only arise from doubles: the letter gives way.
TEST(NumberFields, DoubleExponentRange) {
  EXPECT_EQ(field_double(E11_5, 1e-100), "0.10000E-99");
  EXPECT_EQ(field_double(E11_5, 1e-101), "0.10000-100");
  EXPECT_EQ(field_double(E11_5, -1e-101), "-.10000-100");
  EXPECT_EQ(field_double(E11_5, 1e98), "0.10000E+99");
  EXPECT_EQ(field_double(E11_5, 1e100), "0.10000+101");
  // Rounding has to come before the exponent's form is chosen: 0.9999996E+99 carries to 0.10000
  // with exponent 100, which no longer leaves room for the E.
  EXPECT_EQ(field_double(E11_5, 9.999996e98), "0.10000+100");
  EXPECT_EQ(field_double(E11_5, 5e-324), "0.49407-323");
  EXPECT_EQ(field_double(F9_2, 1e300), "*********");
  EXPECT_EQ(field_double(F9_2, -1e-300), "     0.00");
}

TEST(NumberFields, NanAndInfinityByWidth) {
  // The quiet bit is clear here and the sign bit is set in the next one; neither may change the
  // text, which stays NaN without a sign.
  const float snan = from_bits(0x7f800001);
  const float neg_nan = from_bits(0xffc00001);
  struct Row {
    field_desc desc;
    const char *pos, *neg, *nan;
  };
  // Width alone decides the text: below 3 columns only asterisks, at 3 an unsigned Inf for plus
  // but no room for -Inf, from 4 the signed short form, from 9 the long one. The row with 40
  // decimals in 9 columns shows that the decimals play no part.
  const Row rows[] = {
      {{FIXED_POINT, 1, 1}, "*", "*", "*"},
      {{EXPONENT, 2, 5}, "**", "**", "**"},
      {{FIXED_POINT, 3, 2}, "Inf", "***", "NaN"},
      {{EXPONENT, 3, 1}, "Inf", "***", "NaN"},
      {{FIXED_POINT, 4, 2}, "+Inf", "-Inf", " NaN"},
      {{EXPONENT, 8, 5}, "    +Inf", "    -Inf", "     NaN"},
      {{FIXED_POINT, 9, 40}, "+Infinity", "-Infinity", "      NaN"},
      {{EXPONENT, 12, 5}, "   +Infinity", "   -Infinity", "         NaN"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.desc.w);
    EXPECT_EQ(field(r.desc, INF), r.pos);
    EXPECT_EQ(field(r.desc, -INF), r.neg);
    EXPECT_EQ(field(r.desc, QNAN), r.nan);
    EXPECT_EQ(field(r.desc, snan), r.nan);
    EXPECT_EQ(field(r.desc, neg_nan), r.nan);
  }
}

TEST(NumberFields, EveryFieldIsExactlyWide) {
  const field_desc descs[] = {F9_2, F8_2, E11_5, {FIXED_POINT, 1, 1}, {FIXED_POINT, 3, 1},
                              {EXPONENT, 6, 2}, {FIXED_POINT, 50, 12}, {EXPONENT, 40, 30}};
  std::mt19937 gen(20240611u);
  for (int i = 0; i < 20000; ++i) {
    // Raw bit patterns spread the draws over all exponents and also produce subnormals, infinities
    // and NaNs, which a uniform range of values would hardly reach.
    const float v = from_bits(static_cast<uint32_t>(gen()));
    for (const field_desc& d : descs) {
      // The returned text is not needed, as guarded itself makes the checks.
      field(d, v);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "bits " << std::bit_cast<uint32_t>(v) << " w " << d.w;
        return;
      }
    }
  }
}

// The text read back is the value rounded to the field's decimals or digits,
// and asterisks appear exactly beyond the limits of the data line's fields.
TEST(NumberFields, ShownValueIsTheRoundedValue) {
  std::mt19937 gen(7u);
  std::uniform_real_distribution<float> near(-2.0e6f, 2.0e6f);
  for (int i = 0; i < 40000; ++i) {
    // Raw bits seldom land near the limits of the fixed fields, so every other draw comes from a
    // range that straddles them on both sides.
    const float v = i % 2 ? near(gen) : from_bits(static_cast<uint32_t>(gen()));
    if (!std::isfinite(v)) continue;
    const double x = static_cast<double>(v);

    const std::string f9 = field(F9_2, v);
    const std::string f8 = field(F8_2, v);
    // The limits lie half a unit beyond the last value that fits: 999999.995 would round to
    // 1000000.00, ten characters. The negative limit is ten times smaller because of the minus.
    EXPECT_EQ(all_asterisks(f9), x >= 999999.995 || x <= -99999.995) << f9 << " for " << x;
    EXPECT_EQ(all_asterisks(f8), x >= 99999.995 || x <= -9999.995) << f8 << " for " << x;
    for (const std::string& s : {f9, f8}) {
      if (all_asterisks(s)) continue;
      // Rounding to two decimals moves a value by at most 0.005; the small extra absorbs binary
      // error in reading back and subtracting.
      EXPECT_LE(std::fabs(std::strtod(s.c_str(), nullptr) - x), 0.005 + 1e-9) << s << " for " << x;
    }

    const std::string e = field(E11_5, v);
    const double shown = std::strtod(e.c_str(), nullptr);
    // Offset 8 is the exponent's sign, as in 0.12346E+03. It holds for negatives too, since the
    // minus takes the place of the 0, and a float's exponent never needs three digits.
    const int exp10 = std::atoi(e.c_str() + 8);
    // Half a unit of the fifth digit, scaled by the exponent shown: 123.456 prints as 0.12346E+03,
    // off by 0.004 where 0.005 is allowed.
    EXPECT_LE(std::fabs(shown - x), 0.5e-5 * std::pow(10.0, exp10) * (1 + 1e-9)) << e << " for " << x;
    if (v != 0.0f) {
      // A leading zero digit would waste one of the five significant digits; only zero itself is
      // written that way.
      EXPECT_NE(e[e.find('.') + 1], '0') << e << " for " << x;
    }
    if (::testing::Test::HasFailure()) return;
  }
}
