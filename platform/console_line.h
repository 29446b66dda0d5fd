// What one read of a Windows console gives the reader, apart from the call
// that reads it, so that every build can test it: a console hands over a
// typed line as UTF-16 units, with CR LF at its end and a Ctrl-Z as the
// unit 0x1A wherever it was typed.
#pragma once

#include <cstddef>

namespace platform {

struct console_line {
  size_t length = 0;   ///< units of text for the reader, left at the front of the buffer
  char16_t held = 0;   ///< a unit kept back for the next line, or 0
  bool ended = false;  ///< a Ctrl-Z was met: after this text the input has ended
};

/// Cuts units[0, n) in place, n the held unit of the last line (if any)
/// followed by what one read delivered, into the reader's text, as the C
/// library's text mode treats a file or a pipe: a Ctrl-Z ends the input
/// and what follows it is dropped; CR LF becomes LF; and a CR or a high
/// surrogate at the end, whose partner may come with the next read, is
/// held back unless the input has ended.
console_line cut_console_line(char16_t* units, size_t n);

}  // namespace platform
