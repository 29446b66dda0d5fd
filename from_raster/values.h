// The values the tool is given: the warped band's values made physical
// (scale and offset), the cells without data marked, and the raw file of
// little-endian floats the tool reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace from_raster::values {

/// How the warped values become the tool's floats.
struct rule {
  double scale = 1;
  double offset = 0;
  /// Written for a cell without data: NaN unless -dstnodata gave a value.
  float nodata = 0;
  bool has_nodata = false;
};

/// Each warped value v (the warper's NaN for a cell without data) as the
/// float nearest to v * scale + offset, computed in double and rounded
/// once; a NaN, whether the warper's or the raster's own, becomes the
/// nodata float, never a value.
std::vector<float> physical(const double* warped, size_t n, const rule& r);

/// The floats as the tool reads them: four bytes each, least significant
/// first, whatever the host's order.
std::string little_endian_bytes(const float* v, size_t n);

}  // namespace from_raster::values
