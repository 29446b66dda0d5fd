/*
 * Turns a fraction done into the ticks not yet shown, so that repeated calls on one ticker build
 * up one line.
 */
#include "from_raster/progress.h"

#include <algorithm>
#include <cmath>

namespace from_raster::progress {

constexpr int TICKS = 40;

std::string advance(ticker& t, double done) {
  const int tick = std::isnan(done) ? 0 : std::clamp(static_cast<int>(done * TICKS), 0, TICKS);
  if (tick < t.last && t.last >= TICKS - 1) t.last = -1;  // a new run after a finished one
  std::string shown;
  while (tick > t.last) {
    ++t.last;
    // Tick 12 shows 12 / 4 * 10 = 30.
    shown += t.last % 4 == 0 ? std::to_string(t.last / 4 * 10) : ".";
  }
  if (!shown.empty() && tick == TICKS) shown += " - done.\n";
  return shown;
}

}  // namespace from_raster::progress
