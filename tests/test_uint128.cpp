// The 128-bit integer of the exact routines. The pair of 64-bit words is
// checked on every host against worked values whose carries cross the
// words; where the compiler has its own 128-bit type, every operation is
// also compared with it on random and edge operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "conversion/uint128.h"

namespace {

using uint128::u128_pair;

// All 64 bits set, 2^64 - 1, so adding even 1 to a low word holding it must carry into the high
// word.
constexpr uint64_t ONES = ~uint64_t{0};

::testing::AssertionResult same(u128_pair got, uint64_t hi, uint64_t lo) {
  if (got.hi == hi && got.lo == lo) return ::testing::AssertionSuccess();
  // The hex flag stays set on the stream, so all four words of the message print in hex.
  return ::testing::AssertionFailure() << std::hex << "got " << got.hi << ":" << got.lo << ", want " << hi << ":"
                                       << lo;
}

TEST(Uint128, PairCarriesAndBorrowsAcrossTheWords) {
  EXPECT_TRUE(same(u128_pair{0, ONES} + 1, 1, 0));
  EXPECT_TRUE(same(u128_pair{ONES, ONES} + 1, 0, 0));  // modulo 2^128
  // The low word is 0, so taking 1 borrows from the high word: 1:0 becomes 0:ONES.
  EXPECT_TRUE(same(u128_pair{1, 0} - 1, 0, ONES));
  EXPECT_TRUE(same(u128_pair{0, 0} - 1, ONES, ONES));
  EXPECT_TRUE(same(uint128::pair_product(ONES, ONES), ONES - 1, 1));  // (2^64 - 1)^2
  // (2^32 - 1) * (2^32 + 1) = 2^64 - 1, which fills the low word exactly and must leave the high
  // word 0.
  EXPECT_TRUE(same(uint128::pair_product(0xFFFFFFFFu, 0x100000001u), 0, 0xFFFFFFFFFFFFFFFFu));
  EXPECT_TRUE(same(uint128::pair_product(uint64_t{1} << 63, 2), 1, 0));
  EXPECT_TRUE(same(u128_pair{3, 5} * u128_pair{7, 11}, 3 * 11 + 5 * 7, 55));  // 3 * 7 lies above 2^128
  // Shifts of 64 or more move one word wholly into the other; 127 is 64 plus 63, so bit 0 ends as
  // the top bit of the high word.
  EXPECT_TRUE(same(u128_pair{0, 1} << 64, 1, 0));
  EXPECT_TRUE(same(u128_pair{0, 1} << 127, uint64_t{1} << 63, 0));
  EXPECT_TRUE(same(u128_pair{0, 0x8000000000000001u} << 1, 1, 2));
  EXPECT_TRUE(same(u128_pair{1, 2} >> 1, 0, 0x8000000000000001u));
  EXPECT_TRUE(same(u128_pair{uint64_t{1} << 63, 0} >> 127, 0, 1));
  // A shift by 0 needs its own check: bits crossing between words move by 64 - s, and shifting a
  // 64-bit word by 64 is undefined in C++.
  EXPECT_TRUE(same(u128_pair{5, 6} >> 0, 5, 6));
  EXPECT_TRUE(same(u128_pair{5, 6} << 0, 5, 6));
  // The high word decides the order even when the low words compare the other way.
  EXPECT_LT((u128_pair{0, ONES}), (u128_pair{1, 0}));
  EXPECT_GT((u128_pair{1, 0}), (u128_pair{0, ONES}));
  EXPECT_EQ((u128_pair{2, 3}), (u128_pair{2, 3}));
  EXPECT_NE((u128_pair{2, 3}), (u128_pair{3, 2}));
}

TEST(Uint128, WidthDivisionAndWordsOfTheTypeInUse) {
  using uint128::u128;
  struct width_case {
    uint64_t hi, lo;
    int width;
  };
  // Zero has width 0. With a nonzero high word the width is 64 plus that word's own width, so 2^62
  // on top gives 64 + 63 = 127.
  const width_case widths[] = {{0, 0, 0}, {0, 1, 1}, {0, ONES, 64}, {1, 0, 65}, {ONES, 0, 128}, {uint64_t{1} << 62, 7, 127}};
  for (const width_case& c : widths) EXPECT_EQ(uint128::bit_width(uint128::make_u128(c.hi, c.lo)), c.width) << c.hi;

  // (2^64 - 1)^2 over the geometry's divisor, 2^128 - 1 over the largest
  // divisor, a dividend whose every 32-bit digit is nonzero, and a
  // remainder of d - 1.
  struct divide_case {
    uint64_t hi, lo;
    uint32_t d;
    uint64_t q_hi, q_lo;
    uint32_t rem;
  };
  // In the second row, 2^128 - 1 = (2^32 - 1)(2^32 + 1)(2^64 + 1), so the quotient has 0x100000001
  // in both words and nothing remains.
  const divide_case divisions[] = {
      {ONES - 1, 1, 13421773, 0x13FFFFFB000u, 0x0013FD7FFB00A001u, 3347252},
      {ONES, ONES, 0xFFFFFFFFu, 0x100000001u, 0x100000001u, 0},
      {0x123456789ABCDEF0u, 0x0FEDCBA987654321u, 10, 0x01D208A5A912E318u, 0x0197C790F3F086B6u, 5},
      {0, 41, 7, 0, 5, 6},
  };
  for (const divide_case& c : divisions) {
    const uint128::quotient_and_remainder r = uint128::divide(uint128::make_u128(c.hi, c.lo), c.d);
    EXPECT_EQ(uint128::high64(r.quotient), c.q_hi) << c.hi << " / " << c.d;
    EXPECT_EQ(uint128::low64(r.quotient), c.q_lo) << c.hi << " / " << c.d;
    EXPECT_EQ(r.remainder, c.rem) << c.hi << " / " << c.d;
  }
  const u128 p = uint128::mul_64x64(0xFEDCBA9876543210u, 0x0123456789ABCDEFu);
  EXPECT_EQ(uint128::high64(p), 0x0121FA00AD77D742u);
  EXPECT_EQ(uint128::low64(p), 0x2236D88FE5618CF0u);
}

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 native;

// The cast must come before the shift, since moving a 64-bit value by 64 is undefined.
native as_native(u128_pair v) { return static_cast<native>(v.hi) << 64 | v.lo; }

TEST(Uint128, PairAgreesWithTheCompilersType) {
  // The fixed seed repeats the same operands on every run, so a failure can be reproduced.
  std::mt19937_64 gen(128);
  // Words with long runs of ones and zeros besides random ones, so that
  // carries run far.
  const uint64_t edges[] = {0, 1, 2, ONES, ONES - 1, uint64_t{1} << 63, (uint64_t{1} << 63) - 1, 0xFFFFFFFFu,
                            uint64_t{0xFFFFFFFFu} << 32};
  // About one word in three comes from the edge table. Capture by reference makes every draw
  // advance the one generator.
  auto word = [&] { return gen() % 3 == 0 ? edges[gen() % (sizeof edges / sizeof edges[0])] : gen(); };
  for (int i = 0; i < 200000; ++i) {
    const u128_pair a{word(), word()}, b{word(), word()};
    const native na = as_native(a), nb = as_native(b);
    // Shift counts stay within 0 to 127, because the native type has no defined result for 128.
    const int s = static_cast<int>(gen() % 128);
    ASSERT_EQ(as_native(a + b), na + nb);
    ASSERT_EQ(as_native(a - b), na - nb);
    ASSERT_EQ(as_native(a * b), na * nb);
    ASSERT_EQ(as_native(a & b), na & nb);
    ASSERT_EQ(as_native(a | b), na | nb);
    ASSERT_EQ(as_native(a << s), na << s) << s;
    ASSERT_EQ(as_native(a >> s), na >> s) << s;
    ASSERT_EQ(a < b, na < nb);
    ASSERT_EQ(a == b, na == nb);
    // Widening one factor first keeps the full 128-bit product; two 64-bit operands would drop the
    // high half.
    ASSERT_EQ(as_native(uint128::pair_product(a.lo, b.hi)), static_cast<native>(a.lo) * b.hi);
    // The divisor is never 0: it is either 1 to 100, or the upper 32 bits of a draw with the
    // lowest bit set.
    const uint32_t d = static_cast<uint32_t>(gen() % 3 == 0 ? gen() % 100 + 1 : (gen() >> 32) | 1);
    const uint128::quotient_and_remainder r = uint128::divide(uint128::make_u128(a.hi, a.lo), d);
    ASSERT_EQ(static_cast<native>(uint128::high64(r.quotient)) << 64 | uint128::low64(r.quotient), na / d);
    // The remainder is below d, so narrowing it to 32 bits loses nothing.
    ASSERT_EQ(r.remainder, static_cast<uint32_t>(na % d));
  }
}
#else
// Keeping the same test name makes the absent comparison show up as skipped.
TEST(Uint128, PairAgreesWithTheCompilersType) {
  GTEST_SKIP() << "this compiler has no 128-bit type to compare with";
}
#endif

}  // namespace
