// The text grid file channel: open with its fallbacks, the header line, data
// lines through an 8192-byte buffer, and the close in the end-of-run flush.
#pragma once

#include <cstddef>

namespace textfile {

/// Opens the file named by name (len characters, trailing blanks dropped)
/// for reading and writing, creating it when missing; falls back to reading
/// only, then writing only, when access is refused. Statement 27.
void open(const char* name, size_t len);

/// Writes the header line naming infile (its first 24 of 72 characters).
/// Refuses a file opened for reading only and a file that is the input file
/// at input_path, before anything is cut. Statement 28.
void write_header(const char* infile, const char* input_path);

/// Writes one data line from its ready x (9) and y (8) fields and the value.
/// Statement 54.
void write_data_line(const char* x_field, const char* y_field, float value);

/// Writes count data lines of one row: x fields side by side in x_fields,
/// one y field, the row's values. The same bytes, hand-overs and reports as
/// count calls of write_data_line.
void write_data_row(const char* x_fields, const char* y_field, const float* values, size_t count);

/// End-of-run flush: hands over the buffered bytes and closes the file. A
/// failure is reported on standard error and turns a status 0 into 2.
void close_at_end(int& status);

/// Test hook: forgets the channel without closing anything.
void reset_for_tests();

}  // namespace textfile
