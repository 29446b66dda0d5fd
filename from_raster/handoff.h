// The hand-off to the tool: the warped values written as the raw file the
// tool reads, its answers worked out and checked, the tool run on them in a
// scratch folder beside the output, its file checked and moved into place.
// The tool writes every byte of the text grid file itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "from_raster/lattice.h"
#include "from_raster/outcome.h"

namespace from_raster::handoff {

/// The last part of a name, after its last separator; trailing separators
/// are not a part ("data/dir/" gives "dir").
std::string base_name(const std::string& path);

/// The folder part of a name: "." for a bare name.
std::string directory_of(const std::string& path);

/// The raster's name as the tool is given it, and the file name the tool's
/// open then takes from it: up to the first blank or line feed, at most 30
/// bytes. The tool's header line shows the given name's first 24 bytes.
struct tool_names {
  std::string given;
  std::string opened;
};
/// The given name is the raster's base name without leading blanks (from
/// which the tool's open would take no name at all); false when nothing the
/// tool can open is left ("", ".", "..").
bool names_for(const std::string& raster, tool_names& out);

/// Refuses an existing output unless it may be replaced: before any work.
outcome refuse_existing(const std::string& output, bool overwrite);

struct request {
  /// The command that runs the tool: its path (in tests, an emulator first).
  std::vector<std::string> tool;
  std::string raster;  // its base name names the grid in the header line
  std::string output;
  bool overwrite = false;
  lattice::edges grid;
  /// The grid's values, row by row from the north-west, west to east.
  std::vector<float> values;
};

/// Runs the whole hand-off. On any failure OUTPUT is left as it was, and
/// nothing of the scratch folder stays behind.
outcome convert(const request& r);

/// The scratch folder's fixed names. Both hold a blank, which the raw
/// file's name never does, so the three never meet.
inline constexpr char ANSWERS_NAME[] = "answers file";
inline constexpr char GRID_NAME[] = "grid file";

}  // namespace from_raster::handoff
