// The console output channel: message lines and prompts on standard output.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace console {

/// One text item: written at its full length, trailing blanks included.
struct text_item {
  const char* text;
  size_t len;
};

/// A text item from a string literal, its length counted by the compiler.
template <size_t N>
constexpr text_item literal(const char (&text)[N]) {
  return {text, N - 1};
}

/// Once at process start: binary streams, the terminal flag of standard
/// output, an empty buffer; a reader that has gone must not kill the run.
void setup();

/// One blank, the items, the line end. On a terminal the line leaves the
/// process at once; otherwise it waits in the buffer.
void message_line(std::initializer_list<text_item> items);

/// The text without line end, passed on at once with whatever is buffered.
void prompt(const char* text, size_t len);

/// prompt for a string literal.
template <size_t N>
void prompt_literal(const char (&text)[N]) {
  prompt(text, N - 1);
}

/// Text exactly as given (no leading blank, its own line ends), passed on at
/// once; false when the system refused it, errno telling why. For the texts
/// that are not part of the dialogue.
bool plain_text(const char* text, size_t len);

/// End-of-run flush: passes the buffered bytes on; a failure is not reported.
void flush_at_end();

}  // namespace console
