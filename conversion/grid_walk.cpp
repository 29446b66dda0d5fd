#include "conversion/grid_walk.h"

#include <cstddef>

#include "conversion/data_line.h"
#include "conversion/fields.h"
#include "conversion/geometry.h"
#include "conversion/text_file.h"

namespace grid_walk {

// Every real grid fits in one block of columns (a global grid at the
// 0.1-degree step has 3601); a wider one formats its x fields again for
// every row, so that this memory stays fixed whatever the width.
static char x_block[BLOCK_COLUMNS * data_line::X_WIDTH];

static void format_x_block(float xmin, int64_t first_column, int64_t count) {
  char* out = x_block;
  for (int64_t column = first_column; column < first_column + count; ++column, out += data_line::X_WIDTH)
    fields::write_f9_2(geometry::node_x(xmin, column), out);
}

void write_grid(const geometry::grid_shape& shape, float xmin, float ymax, const float* values) {
  if (shape.npts <= 0) return;
  const int64_t columns = shape.nx < 0 ? -shape.nx : shape.nx;
  const int64_t rows = shape.npts / columns;
  const int64_t row_sign = shape.nx < 0 ? -1 : 1;  // q = (k - 1) div nx runs 0, -1, -2 ... then
  const bool one_block = columns <= BLOCK_COLUMNS;
  if (one_block) format_x_block(xmin, 0, columns);

  char y_field[data_line::Y_WIDTH];
  for (int64_t row = 0; row < rows; ++row) {
    fields::write_f8_2(geometry::node_y(ymax, row * row_sign), y_field);
    for (int64_t first = 0; first < columns; first += BLOCK_COLUMNS) {
      const int64_t count = columns - first < BLOCK_COLUMNS ? columns - first : BLOCK_COLUMNS;
      if (!one_block) format_x_block(xmin, first, count);
      text_file::write_lines(x_block, y_field, values, static_cast<size_t>(count));
      values += count;
    }
  }
}

}  // namespace grid_walk
