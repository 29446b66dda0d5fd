/*
 * Trims one console read in place: first the end of the text is settled, then CR LF pairs are
 * closed up.
 */
#include "platform/console_line.h"

namespace platform {

namespace {

constexpr char16_t CTRL_Z = 0x1A;

bool high_surrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }

}  // namespace

console_line cut_console_line(char16_t* units, size_t n) {
  console_line line;
  for (size_t i = 0; i < n; ++i) {
    if (units[i] == CTRL_Z) {
      n = i;
      line.ended = true;
      break;
    }
  }
  if (!line.ended && n > 0 && (units[n - 1] == u'\r' || high_surrogate(units[n - 1]))) line.held = units[--n];
  for (size_t i = 0; i < n; ++i) {
    if (units[i] == u'\r' && i + 1 < n && units[i + 1] == u'\n') continue;
    // Never overtakes the read position, since length is at most i: a, CR, LF becomes a, LF with
    // length 2.
    units[line.length++] = units[i];
  }
  return line;
}

}  // namespace platform
