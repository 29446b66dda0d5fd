// The command line: what to convert, onto which grid, and how.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "from_raster/lattice.h"
#include "from_raster/outcome.h"

namespace from_raster {

/// The program's name, which opens every report.
inline constexpr char PROGRAM[] = "quelmorn.v2-from-raster";

enum class extent_choice {
  OWN,    // the raster's own extent, snapped outward to the tool's nodes
  GIVEN,  // -te: cell edges as given
  TAP,    // -tap: the warper's target-aligned pixels, edges on multiples of 0.1
};

struct options {
  std::string raster;
  std::string output;
  int band = 0;  // 0: not given
  extent_choice extent = extent_choice::OWN;
  lattice::edges te;            // with GIVEN
  std::string resampling = "near";
  std::string srcnodata;        // empty: the band's own
  float dstnodata = 0;          // with has_dstnodata
  bool has_dstnodata = false;   // otherwise NaN
  bool overwrite = false;
  bool quiet = false;
};

/// What the command line asks for: a conversion, or a text for standard
/// output (--help, --version), or a usage error (status 2, with the usage).
struct command_line {
  enum { CONVERT, SHOW, USAGE_ERROR } what = CONVERT;
  options opts;
  std::string text;  // SHOW: the text; USAGE_ERROR: what is wrong
};

command_line parse_command_line(const std::vector<std::string>& args);

/// The usage lines, for standard error after a usage error.
extern const char USAGE_TEXT[];

}  // namespace from_raster
