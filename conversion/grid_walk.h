// The walk over the grid: rows from the top, the x fields of a block of
// columns and the y field of a row formatted once each, the lines of a row
// handed to the text grid file a run at a time.
#pragma once

#include <cstdint>

#include "conversion/geometry.h"

namespace grid_walk {

/// Columns whose x fields are formatted together: once for the run when the
/// grid is no wider, again for every row, a block at a time, when it is.
inline constexpr int64_t BLOCK_COLUMNS = 4096;

/// Writes the data lines of the whole grid, row after row from the top:
/// the x field by column from xmin, the y field by row from ymax, and the
/// nodes' values in order. Nothing when shape holds no nodes. The caller
/// sets statement 54.
void write_grid(const geometry::grid_shape& shape, float xmin, float ymax, const float* values);

}  // namespace grid_walk
