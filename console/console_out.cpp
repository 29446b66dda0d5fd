#include "console/console_out.h"

#include <cerrno>

#include "console/console_out_internal.h"
#include "console/out_channel.h"
#include "console/stop.h"
#include "platform/system.h"

namespace console {

// A refused prompt keeps its bytes: the end-of-run flush tries them again.
struct console_channel : channel::out_channel {
  constexpr console_channel() : channel::out_channel{platform::STDOUT, channel::KEEP_REFUSED} {}
};
static console_channel out;
static bool terminal = false;

void setup() {
  platform::sys.start();
  terminal = platform::sys.is_terminal(platform::STDOUT);
  channel::discard(out);
}

void message_line(std::initializer_list<text_item> items) {
  channel::put_literal(out, " ");
  for (const text_item& item : items) channel::put(out, item.text, item.len);
  if (terminal) {
    // The line leaves at once: its text, then the line end in a call of its own.
    channel::hand_over_or_stop(out, channel::PIECE_LINE_END);
    if (!platform::write_all(platform::STDOUT, "\r\n", 2)) stop::runtime_error(stop::ERROR_OS, errno);
  } else {
    channel::put_literal(out, "\r\n", channel::PIECE_LINE_END);
  }
}

void prompt(const char* text, size_t len) {
  channel::put(out, text, len);
  (void)channel::hand_over(out);  // a refused delivery after a prompt is not reported
}

bool plain_text(const char* text, size_t len) {
  channel::put(out, text, len);
  return channel::hand_over(out);
}

void flush_at_end() { (void)channel::hand_over(out); }

void reset_for_tests(bool is_terminal) {
  out = {};
  terminal = is_terminal;
}

}  // namespace console
