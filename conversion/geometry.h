// Grid geometry: node counts from the bounds, node coordinates from the
// column and row. Every step is rounded to a 64-bit significand, ties to
// even, and the coordinates then to float; the arithmetic is done in
// integers so that every platform gives the same bits, whatever its
// long double.
#pragma once

#include <cstdint>

namespace geometry {

/// The grid step: the single-precision value nearest to 0.1 (0x3DCCCCCD).
inline constexpr float STEP = 0x1.99999ap-4f;

/// A value with a 64-bit significand: (-1)^neg * sig * 2^exp when finite,
/// where sig == 0 is a zero of that sign. sig and exp are unused otherwise.
struct wide_real {
  enum kind_t : uint8_t { FINITE, INFINITE, NOT_A_NUMBER };
  kind_t kind;
  bool neg;
  uint64_t sig;
  int32_t exp;
};

/// (high - low) / STEP, the difference and the quotient each rounded to a
/// 64-bit significand.
wide_real count_quotient(float low, float high);

/// Rounds a quotient to the nearest integer, halves away from zero: q + 0.5
/// or q - 0.5 rounded to a 64-bit significand, then truncated. A result
/// outside the 32-bit range, or NaN, gives INT32_MIN.
int32_t round_quotient(const wide_real& q);

/// Columns, rows and nodes. npts is the exact product, so it may exceed the
/// 32-bit range; zero or negative means no nodes.
struct grid_shape {
  int64_t nx;
  int64_t ny;
  int64_t npts;
};

grid_shape compute_shape(float xmin, float xmax, float ymin, float ymax);

/// Longitude of a column: xmin + column * STEP, the product and the sum
/// each rounded to a 64-bit significand (the product is exact for
/// |column| < 2^40), then the sum to float.
float node_x(float xmin, int64_t column);
/// Latitude of row index q: ymax - q * STEP, rounded the same way.
float node_y(float ymax, int64_t q);

}  // namespace geometry
