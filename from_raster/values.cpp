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
    out[i] = std::isnan(v) ? missing : static_cast<float>(v * r.scale + r.offset);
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
