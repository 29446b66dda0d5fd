#include "from_raster/lattice.h"

#include <cmath>

#include "from_raster/decimal.h"

namespace from_raster::lattice {

namespace {

constexpr int DECIMALS = 9;  // UNITS_PER_DEGREE = 10^DECIMALS
// An edge this close to the lattice, in cells, is on it.
constexpr double ON_LATTICE = 1e-6;

position centre_from_low(position edge) { return edge + HALF_CELL; }
position centre_from_high(position edge) { return edge - HALF_CELL; }

// The tool's step between nodes: the float nearest to 0.1.
constexpr float STEP = 0.1f;

// A bound as the tool reads it: the decimal rounded to double, then to float.
float as_tool_reads(const std::string& text) {
  double d = 0;
  (void)read_double(text, d);  // format_degrees gives a decimal of that form
  return static_cast<float>(d);
}

// The tool's count for one direction, and whether the rounding is a close call.
int64_t tool_count(position low, position high, bool& ambiguous) {
  // In double the difference and the quotient are each rounded once, as the
  // tool rounds them to 64 bits: the two results differ by a few parts in
  // 10^16, far inside the margin of a close call below.
  const double diff = static_cast<double>(as_tool_reads(format_degrees(high))) -
                      static_cast<double>(as_tool_reads(format_degrees(low)));
  const double q = diff / static_cast<double>(STEP);
  if (std::fabs(std::fabs(q - std::trunc(q)) - 0.5) < 1e-6) ambiguous = true;
  const double rounded = q > 0 ? std::trunc(q + 0.5) : std::trunc(q - 0.5);
  return static_cast<int64_t>(rounded) + 1;
}

}  // namespace

bool parse_degrees(std::string_view text, position& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t whole = 0;
  int64_t fraction = 0;
  int fraction_digits = 0;
  bool round_up = false;
  bool any_digit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > MAX_DEGREES) return false;
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (fraction_digits < DECIMALS) {
        fraction = fraction * 10 + (text[i] - '0');
        ++fraction_digits;
      } else if (fraction_digits == DECIMALS) {
        round_up = text[i] >= '5';
        ++fraction_digits;
      }
      any_digit = true;
    }
  }
  if (!any_digit || i != text.size()) return false;
  for (int d = fraction_digits; d < DECIMALS; ++d) fraction *= 10;
  position magnitude = whole * UNITS_PER_DEGREE + fraction + (round_up ? 1 : 0);
  if (magnitude > MAX_DEGREES * UNITS_PER_DEGREE) return false;
  out = negative ? -magnitude : magnitude;
  return true;
}

std::string format_degrees(position p) {
  std::string text = p < 0 ? "-" : "";
  const uint64_t magnitude = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
  text += std::to_string(magnitude / UNITS_PER_DEGREE);
  uint64_t fraction = magnitude % UNITS_PER_DEGREE;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, static_cast<size_t>(DECIMALS) - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  return text;
}

int64_t columns(const edges& e) { return (e.east - e.west) / CELL; }
int64_t rows(const edges& e) { return (e.north - e.south) / CELL; }
bool whole_cells(const edges& e) { return (e.east - e.west) % CELL == 0 && (e.north - e.south) % CELL == 0; }

bool cover(double west, double south, double east, double north, alignment a, edges& out) {
  for (double v : {west, south, east, north}) {
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(MAX_DEGREES)) return false;
  }
  // In cells from the lattice's own origin: 0 for edges on multiples of 0.1,
  // half a cell for the nodes' lattice.
  const double shift = a == alignment::NODES ? 0.5 : 0.0;
  const position offset = a == alignment::NODES ? HALF_CELL : 0;
  auto low = [&](double v) { return static_cast<int64_t>(std::floor(v * 10 - shift + ON_LATTICE)); };
  auto high = [&](double v) { return static_cast<int64_t>(std::ceil(v * 10 - shift - ON_LATTICE)); };
  int64_t w = low(west), e = high(east), s = low(south), n = high(north);
  // An extent of no width still covers one cell.
  if (e <= w) e = w + 1;
  if (n <= s) n = s + 1;
  out = {w * CELL + offset, s * CELL + offset, e * CELL + offset, n * CELL + offset};
  return true;
}

std::string answers(const edges& e) {
  return format_degrees(centre_from_low(e.south)) + " " + format_degrees(centre_from_high(e.north)) + "\n" +
         format_degrees(centre_from_low(e.west)) + " " + format_degrees(centre_from_high(e.east)) + "\n0\n";
}

tool_counts counts_from_answers(const edges& e) {
  tool_counts c;
  c.nx = tool_count(centre_from_low(e.west), centre_from_high(e.east), c.ambiguous);
  c.ny = tool_count(centre_from_low(e.south), centre_from_high(e.north), c.ambiguous);
  return c;
}

}  // namespace from_raster::lattice
