#include "from_raster/values.h"

#include <bit>
#include <cmath>
#include <limits>

namespace from_raster::values {

std::vector<float> physical(const double* warped, size_t n, const rule& r) {
  const float missing = r.has_nodata ? r.nodata : std::numeric_limits<float>::quiet_NaN();
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = warped[i];
    if (std::isnan(v)) {
      out[i] = missing;
      continue;
    }
    // The product and the sum each rounded to a double, as on x86-64, on
    // every host: through memory, so that neither x87's wider registers nor
    // a fused multiply-add (which GCC forms unasked in C++) keeps the
    // product's lost bits, which a sum that cancels most of it would show.
    volatile double scaled = v * r.scale;
    volatile double value = scaled + r.offset;
    out[i] = static_cast<float>(value);
  }
  return out;
}

std::string little_endian_bytes(const float* v, size_t n) {
  std::string bytes(4 * n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(v[i]);
    for (size_t j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<char>(bits >> (8 * j));
  }
  return bytes;
}

}  // namespace from_raster::values
