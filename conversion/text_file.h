// The text grid file channel: open with its fallbacks, the header line, data
// lines of the grid through an 8192-byte buffer, and the close in the end-of-run flush.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/geometry.h"

namespace text_file {

/// Opens the file named by name (len characters, trailing blanks dropped)
/// for reading and writing, creating it when missing; falls back to reading
/// only, then writing only, when access is refused. Statement 27.
void open(const char* name, size_t len);

/// Writes the header line naming infile (its first 24 of 72 characters).
/// Refuses a file opened for reading only and a file that is the input file
/// at input_path, before anything is cut. Statement 28.
void write_header(const char* infile, const char* input_path);

/// Columns whose x fields are formatted together: once for the run when the
/// grid is no wider, again for every row, a block at a time, when it is.
inline constexpr int64_t BLOCK_COLUMNS = 4096;

/// Writes the data lines of the whole grid, row after row from the top:
/// the x field by column from xmin, the y field by row from ymax, and the
/// nodes' values in order. Nothing when shape holds no nodes. The caller
/// sets statement 54.
void write_grid(const geometry::grid_shape& shape, float xmin, float ymax, const float* values);

/// End-of-run flush: hands over the buffered bytes and closes the file. A
/// failure is reported on standard error and turns a status 0 into 2.
void close_at_end(int& status);

}  // namespace text_file
