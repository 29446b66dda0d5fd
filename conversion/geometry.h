// Grid geometry: node counts from the bounds, node coordinates from the
// column and row. Every step is rounded to a 64-bit significand, ties to
// even, and the coordinates then to float; the arithmetic is done in
// integers so that every platform gives the same bits, whatever its
// long double.
#pragma once

#include <cstdint>

namespace geometry {

// "step" below is the step between nodes in x and y: the float nearest to
// 0.1 (0x3DCCCCCD).

/// Columns, rows and nodes. A count is one more than (high - low) / step,
/// the difference and the quotient each rounded to a 64-bit significand,
/// then rounded to the nearest integer, halves away from zero; a quotient
/// that is NaN or lies outside the 32-bit range counts as INT32_MIN. npts is
/// the exact product, so it may exceed the 32-bit range; zero or negative
/// means no nodes.
struct grid_shape {
  int64_t nx;
  int64_t ny;
  int64_t npts;
};

grid_shape compute_shape(float xmin, float xmax, float ymin, float ymax);

/// Longitude of a column: xmin + column * step, the product and the sum
/// each rounded to a 64-bit significand (the product is exact for
/// |column| < 2^40), then the sum to float.
float node_x(float xmin, int64_t column);
/// Latitude of row index q: ymax - q * step, rounded the same way.
float node_y(float ymax, int64_t q);

}  // namespace geometry
