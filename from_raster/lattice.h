// The tool's lattice of 0.1-degree nodes, and the grid a raster is put on:
// the cells' outer edges, which the warper is given, and the node-centred
// bounds, half a cell inside them, which the tool is given as its answers.
//
// Positions are kept exactly, as whole numbers of nanodegrees, so that the
// answers are the short decimals a user would type ("49.5 50.1") and a width
// is a whole number of cells or not, with no floating error in between.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace from_raster::lattice {

/// A position in degrees, as a whole number of UNIT.
using position = int64_t;
constexpr position UNITS_PER_DEGREE = 1'000'000'000;
constexpr position CELL = UNITS_PER_DEGREE / 10;
constexpr position HALF_CELL = CELL / 2;
/// Positions beyond this many degrees are refused: far past any longitude
/// or latitude, and far inside the 64-bit range.
constexpr int64_t MAX_DEGREES = 1'000'000;

/// Reads a plain decimal number of degrees ("5.75", "-180", "+.5"); digits
/// past the ninth decimal are rounded off, half away from zero. False for
/// anything else: another form, or beyond MAX_DEGREES.
bool parse_degrees(std::string_view text, position& out);

/// The position as the shortest decimal that is exactly it: "49.5", "-0.05", "0".
std::string format_degrees(position p);

/// The outer edges of a grid of cells, west < east, south < north.
struct edges {
  position west = 0;
  position south = 0;
  position east = 0;
  position north = 0;
};

/// Columns and rows of whole cells: the edges must lie a whole number of
/// cells apart (whole_cells()).
int64_t columns(const edges& e);
int64_t rows(const edges& e);
bool whole_cells(const edges& e);

/// Where an extent's edges are snapped to.
enum class alignment {
  NODES,  // the tool's nodes: centres on multiples of 0.1, edges on odd multiples of 0.05
  EDGES,  // edges on multiples of 0.1, centres half-way between (the warper's -tap)
};

/// The smallest grid of the given alignment that covers the extent (in
/// degrees, west < east, south < north): each edge snapped outward, except
/// that an edge within a millionth of a cell of the lattice is taken as on
/// it, so that floating error never adds a row or a column. False when the
/// extent is not finite or lies beyond MAX_DEGREES.
bool cover(double west, double south, double east, double north, alignment a, edges& out);

/// The tool's three answers for a grid of these edges: the latitudes of the
/// southern and northern nodes, the longitudes of the western and eastern
/// nodes (half a cell inside the edges), and 0, no header record.
std::string answers(const edges& e);

/// The columns and rows the tool itself counts from those answers: each
/// bound read as the tool reads it (the decimal to double, then to float),
/// then one more than their difference over the float step, rounded to the
/// nearest whole number. ambiguous is true when a quotient lies so near a
/// half that the tool's own extended arithmetic might round it the other way.
struct tool_counts {
  int64_t nx = 0;
  int64_t ny = 0;
  bool ambiguous = false;
};
tool_counts counts_from_answers(const edges& e);

}  // namespace from_raster::lattice
