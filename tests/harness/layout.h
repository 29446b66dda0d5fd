// The text grid file laid out node by node from the slow reference fields and
// the exact reference geometry, the one layout that tests, fuzzers and the
// sweep compare the tool's bytes against: nothing of it comes from the
// tool's own geometry or fields.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/data_line.h"
#include <vector>

#include "harness/expected.h"
#include "reference/fields_reference.h"
#include "reference/geometry_reference.h"

namespace layout {

/// One data line of the reference fields: x, a blank, y, a blank, the value, CR LF.
inline std::string reference_line(float x, float y, float value) {
  char line[data_line::LINE_WIDTH];
  reference::write_float(reference::F9_2, x, line + data_line::X_AT);
  line[data_line::X_AT + data_line::X_WIDTH] = ' ';
  reference::write_float(reference::F8_2, y, line + data_line::Y_AT);
  line[data_line::Y_AT + data_line::Y_WIDTH] = ' ';
  reference::write_float(reference::E11_5, value, line + data_line::VALUE_AT);
  line[data_line::LINE_END_AT] = '\r';
  line[data_line::LINE_END_AT + 1] = '\n';
  return std::string(line, data_line::LINE_WIDTH);
}

/// The whole file for infile and grid g (reference::shape of the bounds, or
/// fewer nodes), at most limit bytes of it: the header line, then node k
/// (from 0) in row k div nx and column k - row * nx (a negative nx gives
/// negative rows, which run the other way), its value value_of(k).
template <typename ValueOf>
std::string reference_file(const std::string& infile, const reference::grid_shape& g, float xmin, float ymax,
                           ValueOf value_of, size_t limit = std::string::npos) {
  std::string s = expected::header_line(infile);
  const int64_t nodes = g.npts > 0 ? g.npts : 0;
  // Each column's x and each row's y once: a column's x is the same in every row.
  std::vector<float> xs;
  float y = 0.0f;
  int64_t y_row = -1;
  for (int64_t k = 0; k < nodes && s.size() < limit; ++k) {
    const int64_t row = k / g.nx;
    const int64_t column = k - row * g.nx;
    if (row != y_row) {
      y = reference::node_y(ymax, row);
      y_row = row;
    }
    const size_t at = static_cast<size_t>(column);  // never negative: the division truncates toward zero
    while (xs.size() <= at) xs.push_back(reference::node_x(xmin, static_cast<int64_t>(xs.size())));
    s += reference_line(xs[at], y, value_of(k));
  }
  if (s.size() > limit) s.resize(limit);
  return s;
}

}  // namespace layout
