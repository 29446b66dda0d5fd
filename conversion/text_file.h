// The text grid file channel: the open with its fallbacks, the claim of the
// file (its refusals, the lock, the cut), the header line, data lines through
// an 8192-byte buffer, and the close in the end-of-run flush. It takes the
// lines' fields formatted: which node comes next, and where, is the grid
// walk's (grid_walk.h).
#pragma once

#include <cstddef>

namespace text_file {

/// Opens the file named by name (len characters, trailing blanks dropped)
/// for reading and writing, creating it when missing; falls back to reading
/// only, then writing only, when access is refused. Statement 27.
void open(const char* name, size_t len);

/// Claims the opened file for this run before anything is written to it:
/// refuses a file opened for reading only and the file that openr will open
/// from infile (72 characters), locks it against another run and cuts what
/// it held. Statement 28.
void claim(const char* infile);

/// Writes the header line naming infile (its first 24 of 72 characters),
/// once the file is claimed; a file that held bytes is cut again after it,
/// so that nothing of them outlives the run. Statement 28.
void write_header(const char* infile);

/// Writes count data lines of one row: their x fields side by side in
/// x_fields (data_line::X_WIDTH characters each), the row's one y field and
/// their values, in order. The caller sets statement 54.
void write_lines(const char* x_fields, const char* y_field, const float* values, size_t count);

/// End-of-run flush: hands over the buffered bytes and closes the file. A
/// failure is reported on standard error and turns a status 0 into 2.
void close_at_end(int& status);

}  // namespace text_file
