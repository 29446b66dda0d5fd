// The warp's progress as GDAL's command-line programs show it,
// "0...10...20...30...40...50...60...70...80...90...100 - done.", but on
// standard error, so that standard output stays clean.
#pragma once

#include <string>

namespace from_raster::progress {

/// The ticks shown so far: 40 of them, a number at every fourth.
struct ticker {
  int last = -1;
};

/// What to show on reaching the fraction done (0 to 1): the ticks since
/// the last call, and " - done.\n" at the end; a fresh start after an end.
std::string advance(ticker& t, double done);

}  // namespace from_raster::progress
