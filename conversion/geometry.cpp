#include "conversion/geometry.h"

namespace geometry {

int32_t round_quotient(long double q) {
  long double s = q > 0.0L ? q + 0.5L : q - 0.5L;
  // Converting a value outside the target range is undefined, so the range
  // is checked first: truncation stays in range exactly for these sums.
  if (!(s > -2147483649.0L && s < 2147483648.0L)) return INT32_MIN;
  return static_cast<int32_t>(s);
}

static int64_t count_along(float low, float high) {
  // The difference and the quotient are each rounded to 64 bits.
  long double diff = static_cast<long double>(high) - static_cast<long double>(low);
  long double quotient = diff / static_cast<long double>(STEP);
  return static_cast<int64_t>(round_quotient(quotient)) + 1;
}

grid_shape compute_shape(float xmin, float xmax, float ymin, float ymax) {
  grid_shape g;
  g.nx = count_along(xmin, xmax);
  g.ny = count_along(ymin, ymax);
  g.npts = g.nx * g.ny;  // at most 2^62 in magnitude: exact
  return g;
}

float node_x(float xmin, int64_t r) {
  long double offset = static_cast<long double>(r) * static_cast<long double>(STEP);  // exact
  long double sum = static_cast<long double>(xmin) + offset;
  return static_cast<float>(sum);
}

float node_y(float ymax, int64_t q) {
  long double offset = static_cast<long double>(q) * static_cast<long double>(STEP);
  long double diff = static_cast<long double>(ymax) - offset;
  return static_cast<float>(diff);
}

}  // namespace geometry
