// The raster through GDAL: opened, one band chosen, put on the grid with
// GDAL's own warper (the library entry of its gdalwarp program). The only
// file of the program that speaks to GDAL.
#pragma once

#include <vector>

#include "from_raster/lattice.h"
#include "from_raster/options.h"
#include "from_raster/outcome.h"

namespace from_raster::raster {

/// The band on the grid, before its scale and offset.
struct warped {
  lattice::edges grid;
  /// Row by row from the north-west; NaN where the cell has no data.
  std::vector<double> values;
  double scale = 1;
  double offset = 0;
};

/// Opens opts.raster and warps its band onto the grid opts ask for. GDAL's
/// warnings go to standard error as they come; a failure comes back with
/// GDAL's own text.
outcome warp(const options& opts, warped& out);

}  // namespace from_raster::raster
