// The slow reference for the grid's geometry: node counts from the bounds and
// node coordinates from the column and row, each computed exactly on
// integers of its own (fixed arrays of 32-bit words) and rounded as the run
// rounds them. It shares nothing with conversion/geometry (not its 128-bit
// type, not a compiler's), so that a fault in either shows against the
// other; tests, fuzzers and the reference layout of the text grid file use
// it. It is not part of the tool.
#pragma once

#include <cstdint>

namespace reference {

/// base + n * step, or base - n * step when subtract is set, where step is
/// the float nearest to 0.1: the product rounded to a 64-bit significand,
/// the exact sum rounded to a 64-bit significand, both to nearest with ties
/// to even, and that to float likewise. NaN stays NaN, made quiet; an
/// infinity stays.
float node_coordinate(float base, int64_t n, bool subtract);

/// Longitude of a column.
inline float node_x(float xmin, int64_t column) { return node_coordinate(xmin, column, false); }
/// Latitude of row index q.
inline float node_y(float ymax, int64_t q) { return node_coordinate(ymax, q, true); }

/// One more than (high - low) / step, the difference and the quotient each
/// rounded to a 64-bit significand, the quotient then rounded to an integer
/// with halves away from zero (|q| + 0.5 rounded to 64 bits, then
/// truncated); a quotient that is not a number, or whose integer lies
/// outside the 32-bit range, gives INT32_MIN before the one is added.
int64_t node_count(float low, float high);

/// Columns, rows and their exact product.
struct grid_shape {
  int64_t nx;
  int64_t ny;
  int64_t npts;
};

grid_shape shape(float xmin, float xmax, float ymin, float ymax);

}  // namespace reference
