// Grid geometry: node counts from the bounds, node coordinates from the
// column and row, all in extended precision.
#pragma once

#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the node coordinates need a long double with a 64-bit significand");

namespace geometry {

/// The grid step: the single-precision value nearest to 0.1 (0x3DCCCCCD).
inline constexpr float STEP = 0x1.99999ap-4f;

/// Rounds a quotient to the nearest integer, halves away from zero, in
/// extended precision; a result outside the 32-bit range, or NaN, gives
/// INT32_MIN.
int32_t round_quotient(long double q);

/// Columns, rows and nodes. npts is the exact product, so it may exceed the
/// 32-bit range; zero or negative means no nodes.
struct grid_shape {
  int64_t nx;
  int64_t ny;
  int64_t npts;
};

grid_shape compute_shape(float xmin, float xmax, float ymin, float ymax);

/// Longitude of column r: xmin + r * STEP, rounded to 64 bits then to float.
float node_x(float xmin, int64_t r);
/// Latitude of row index q: ymax - q * STEP, rounded the same way.
float node_y(float ymax, int64_t q);

}  // namespace geometry
