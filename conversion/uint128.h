// What the exact routines of the fields and the geometry share: a 128-bit
// unsigned integer with the few operations they use. The integer is the
// compiler's own where it has one (one or two instructions per operation)
// and a pair of 64-bit words elsewhere, which gives the same values on any
// host that has 64-bit integers; the build option QUELMORN_PORTABLE_UINT128
// forces the pair so that it can be tested on every host. Both behave as
// unsigned integers modulo 2^128; a shift count must lie in [0, 128).
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace uint128 {

/// The portable form, a pair of 64-bit words. Always defined, so that its
/// tests can compare it with the compiler's type where there is one.
struct u128_pair {
  uint64_t hi = 0;
  uint64_t lo = 0;

  constexpr u128_pair() = default;
  /// Implicit, as for the built-in type: 1, a count or a 64-bit word.
  constexpr u128_pair(uint64_t v) : lo(v) {}
  constexpr u128_pair(uint64_t high, uint64_t low) : hi(high), lo(low) {}

  friend constexpr bool operator==(u128_pair a, u128_pair b) = default;
  friend constexpr std::strong_ordering operator<=>(u128_pair a, u128_pair b) {
    return a.hi != b.hi ? a.hi <=> b.hi : a.lo <=> b.lo;
  }

  friend constexpr u128_pair operator+(u128_pair a, u128_pair b) {
    const uint64_t low = a.lo + b.lo;
    return {a.hi + b.hi + (low < a.lo ? 1u : 0u), low};
  }
  friend constexpr u128_pair operator-(u128_pair a, u128_pair b) {
    return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
  }
  friend constexpr u128_pair operator&(u128_pair a, u128_pair b) { return {a.hi & b.hi, a.lo & b.lo}; }
  friend constexpr u128_pair operator|(u128_pair a, u128_pair b) { return {a.hi | b.hi, a.lo | b.lo}; }
  friend constexpr u128_pair operator<<(u128_pair a, int s) {
    if (s == 0) return a;
    if (s >= 64) return {a.lo << (s - 64), 0};
    return {a.hi << s | a.lo >> (64 - s), a.lo << s};
  }
  friend constexpr u128_pair operator>>(u128_pair a, int s) {
    if (s == 0) return a;
    if (s >= 64) return {0, a.hi >> (s - 64)};
    return {a.hi >> s, a.lo >> s | a.hi << (64 - s)};
  }
  friend constexpr u128_pair operator*(u128_pair a, u128_pair b);

  constexpr u128_pair& operator+=(u128_pair b) { return *this = *this + b; }
  constexpr u128_pair& operator-=(u128_pair b) { return *this = *this - b; }
  constexpr u128_pair& operator*=(u128_pair b) { return *this = *this * b; }
  constexpr u128_pair& operator|=(u128_pair b) { return *this = *this | b; }
  constexpr u128_pair& operator<<=(int s) { return *this = *this << s; }
  constexpr u128_pair& operator>>=(int s) { return *this = *this >> s; }
  constexpr u128_pair& operator++() { return *this += 1; }
};

/// The full product of two 64-bit words, from four 32 x 32 products.
constexpr u128_pair pair_product(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Three terms below 2^32 each: no carry is lost.
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), mid << 32 | (p00 & 0xFFFFFFFFu)};
}

constexpr u128_pair operator*(u128_pair a, u128_pair b) {
  u128_pair p = pair_product(a.lo, b.lo);
  p.hi += a.hi * b.lo + a.lo * b.hi;  // the rest lies above 2^128
  return p;
}

#if defined(__SIZEOF_INT128__) && !defined(QUELMORN_PORTABLE_UINT128)
#define QUELMORN_NATIVE_UINT128 1
__extension__ typedef unsigned __int128 u128;
#else
#define QUELMORN_NATIVE_UINT128 0
using u128 = u128_pair;
#endif

/// hi * 2^64 + lo.
constexpr u128 make_u128(uint64_t hi, uint64_t lo) {
#if QUELMORN_NATIVE_UINT128
  return u128{hi} << 64 | lo;
#else
  return {hi, lo};
#endif
}

constexpr uint64_t high64(u128 v) {
#if QUELMORN_NATIVE_UINT128
  return static_cast<uint64_t>(v >> 64);
#else
  return v.hi;
#endif
}

constexpr uint64_t low64(u128 v) {
#if QUELMORN_NATIVE_UINT128
  return static_cast<uint64_t>(v);
#else
  return v.lo;
#endif
}

/// a * b, exactly.
constexpr u128 mul_64x64(uint64_t a, uint64_t b) {
#if QUELMORN_NATIVE_UINT128
  return u128{a} * b;
#else
  return pair_product(a, b);
#endif
}

/// Significant bits: 0 for 0, else floor(log2 v) + 1.
constexpr int bit_width(u128 v) {
  const uint64_t hi = high64(v);
  return hi != 0 ? 64 + static_cast<int>(std::bit_width(hi)) : static_cast<int>(std::bit_width(low64(v)));
}

struct quotient_and_remainder {
  u128 quotient;
  uint32_t remainder;
};

/// n / d and n % d for a divisor in [1, 2^32): long division by 32-bit
/// digits, each step within 64 bits since the remainder stays below d.
constexpr quotient_and_remainder divide(u128 n, uint32_t d) {
#if QUELMORN_NATIVE_UINT128
  return {n / d, static_cast<uint32_t>(n % d)};
#else
  uint64_t rem = 0;
  uint64_t q[4] = {};
  const uint64_t digits[4] = {n.hi >> 32, n.hi & 0xFFFFFFFFu, n.lo >> 32, n.lo & 0xFFFFFFFFu};
  for (int i = 0; i < 4; ++i) {
    const uint64_t cur = rem << 32 | digits[i];
    q[i] = cur / d;
    rem = cur % d;
  }
  return {{q[0] << 32 | q[1], q[2] << 32 | q[3]}, static_cast<uint32_t>(rem)};
#endif
}

}  // namespace uint128
