/*
 * Gathers pieces in a buffer and writes it out when the next would not fit.
 */
#include "console/out_channel.h"

#include <cerrno>
#include <cstring>

#include "console/stop.h"
#include "platform/system.h"

namespace channel {

bool hand_over(out_channel& c) {
  size_t done = platform::write_some(c.fd, c.buf, c.used);
  bool ok = done == c.used;
  int err = errno;
  // The unwritten tail moves to the front: 8192 held and 8000 written leaves 192.
  std::memmove(c.buf, c.buf + done, c.used - done);
  c.used -= done;
  errno = err;
  return ok;
}

void hand_over_or_stop(out_channel& c, piece_kind kind) {
  if (hand_over(c)) return;
  int err = errno;
  // Must come before the report, which ends the run.
  if (c.rule == DROP_REFUSED) discard(c);
  switch (kind) {
    case PIECE_TEXT: stop::runtime_error(stop::ERROR_END);
    case PIECE_LINE_END: stop::runtime_error(stop::ERROR_OS, err);
  }
}

void put(out_channel& c, const char* text, size_t len, piece_kind kind) {
  QUELMORN_CHECK(len <= CHANNEL_BUFFER, "output piece longer than its buffer");
  // A successful hand-over empties the buffer, so any length checked above fits.
  if (!has_room(c, len)) hand_over_or_stop(c, kind);
  std::memcpy(c.buf + c.used, text, len);
  c.used += len;
}

}  // namespace channel
