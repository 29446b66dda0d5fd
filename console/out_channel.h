// One buffered output channel of the console layer, shared by standard
// output and the text grid file: a descriptor, an 8192-byte buffer and its
// count. Bytes leave in blocks when a piece does not fit, and at the moments
// the owner chooses. Only this channel touches its buffer; a writer that
// builds lines in place asks how many fit and claims their bytes.
#pragma once

#include <cstddef>

#include "console/stop.h"

namespace channel {

inline constexpr size_t CHANNEL_BUFFER = 8192;

/// What a refused hand-over does to the bytes it could not write.
enum refusal_rule {
  KEEP_REFUSED,  ///< they stay buffered, for a later attempt
  DROP_REFUSED,  ///< they are dropped: the report covers their loss
};

/// What is being placed when the buffer has to be handed over first: a
/// refusal then reports "End of file" for a text piece and the system's
/// text for a line end.
enum piece_kind { PIECE_TEXT, PIECE_LINE_END };

/// Each owner gives its descriptor and rule; a channel starts empty.
struct out_channel {
  int fd;
  refusal_rule rule;
  size_t used = 0;
  char buf[CHANNEL_BUFFER] = {};
};

/// Hands the buffered bytes to the system: partial writes continued, EINTR
/// repeated. On failure the bytes not written stay buffered, errno tells why
/// and false is returned.
bool hand_over(out_channel& c);

/// Hands over, and ends the run with the report for a refusal while kind
/// was placed.
void hand_over_or_stop(out_channel& c, piece_kind kind);

/// Copies the piece in, handing the buffer over first when it does not fit.
void put(out_channel& c, const char* text, size_t len, piece_kind kind = PIECE_TEXT);

/// put for a string literal, its length counted by the compiler.
template <size_t N>
void put_literal(out_channel& c, const char (&text)[N], piece_kind kind = PIECE_TEXT) {
  put(c, text, N - 1, kind);
}

/// Room for len bytes at the end of the buffer without a hand-over?
inline bool has_room(const out_channel& c, size_t len) { return CHANNEL_BUFFER - c.used >= len; }

/// How many whole pieces of len bytes fit in the room left.
inline size_t pieces_with_room(const out_channel& c, size_t len) { return (CHANNEL_BUFFER - c.used) / len; }

/// The next n bytes of the buffer, counted as used, for the caller to fill
/// before anything else is placed; n must fit (pieces_with_room).
inline char* claim(out_channel& c, size_t n) {
  QUELMORN_CHECK(has_room(c, n), "claim past the end of the output buffer");
  char* p = c.buf + c.used;
  c.used += n;
  return p;
}

/// Forgets the buffered bytes.
inline void discard(out_channel& c) { c.used = 0; }

}  // namespace channel
