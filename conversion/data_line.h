// The data line of the text grid file: longitude f9.2, a blank, latitude
// f8.2, a blank, value e11.5, the line end. One place for its layout.
#pragma once

#include <cstddef>
#include <cstring>

#include "conversion/fields.h"

namespace data_line {

inline constexpr size_t X_WIDTH = 9;
inline constexpr size_t Y_WIDTH = 8;
inline constexpr size_t VALUE_WIDTH = 11;
inline constexpr size_t LINE_END_WIDTH = 2;

inline constexpr size_t X_AT = 0;
inline constexpr size_t Y_AT = X_AT + X_WIDTH + 1;
inline constexpr size_t VALUE_AT = Y_AT + Y_WIDTH + 1;
inline constexpr size_t LINE_END_AT = VALUE_AT + VALUE_WIDTH;
/// Characters before the line end, and the whole line.
inline constexpr size_t TEXT_WIDTH = LINE_END_AT;
inline constexpr size_t LINE_WIDTH = TEXT_WIDTH + LINE_END_WIDTH;
static_assert(TEXT_WIDTH == 30 && LINE_WIDTH == 32);

/// The fields of a node whose x and y are already formatted (once per column
/// and once per row).
inline void build(char* out, const char* x_field, const char* y_field, float value) {
  // The blank after each field goes in with it: x and its blank are the
  // first 10 bytes, y and its blank the next 9.
  std::memcpy(out + X_AT, x_field, X_WIDTH);
  out[X_AT + X_WIDTH] = ' ';
  std::memcpy(out + Y_AT, y_field, Y_WIDTH);
  out[Y_AT + Y_WIDTH] = ' ';
  std::memcpy(out + LINE_END_AT, "\r\n", LINE_END_WIDTH);
  fields::write_e11_5(value, out + VALUE_AT);  // last, so that it is a jump
}

}  // namespace data_line
