// Standard input for the reader: one buffer for the whole run, refilled as
// the read takes bytes. A regular file fills the whole buffer at each
// refill; a console or a pipe gives what one read call gives, so that a read
// never waits for more than the line it needs.
#include <cerrno>
#include <cstddef>

#include "console/reader_internal.h"
#include "console/stop.h"
#include "platform/system.h"

namespace reader {

static constexpr size_t INPUT_SIZE = 8192;

enum input_kind {
  INPUT_UNKNOWN,  // not asked yet: decided at the first refill
  INPUT_REGULAR,  // a regular file: each refill fills the whole buffer
  INPUT_STREAM,   // console or pipe: each refill takes what one read gives
};

// Standard input lasts for the whole run; only the read state is per read.
static char input_buffer[INPUT_SIZE];

struct input_state {
  size_t pos = 0;
  size_t len = 0;
  input_kind kind = INPUT_UNKNOWN;
  // A regular-file refill that fails after taking bytes hands those over
  // first; the failure is reported at the next refill.
  int pending_errno = 0;
  // A read that ended on a carriage return put back dropped it; the line
  // feed that usually follows belongs to the same line end, and the next
  // byte taken skips it. Taken lazily, so that no read ends by reading ahead.
  bool skip_line_feed = false;
};
static input_state in;

// Fills the input buffer; at the end of input the read fails.
static void refill() {
  if (in.pending_errno != 0) {
    int err = in.pending_errno;
    in.pending_errno = 0;
    fail_os(err);
  }
  if (in.kind == INPUT_UNKNOWN) {
    platform::file_facts facts;
    const bool regular = platform::sys.describe(platform::STDIN, &facts) == 0 && facts.regular;
    in.kind = regular ? INPUT_REGULAR : INPUT_STREAM;
  }
  size_t got = 0;
  for (;;) {
    ptrdiff_t n = platform::sys.read(platform::STDIN, input_buffer + got, INPUT_SIZE - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got == 0) fail_os(errno);
      in.pending_errno = errno;
      break;
    }
    if (n == 0) break;
    QUELMORN_CHECK(static_cast<size_t>(n) <= INPUT_SIZE - got, "read delivered more than asked");
    got += static_cast<size_t>(n);
    if (in.kind != INPUT_REGULAR || got == INPUT_SIZE) break;
  }
  if (got == 0) fail_end();
  in.pos = 0;
  in.len = got;
}

int next_char() {
  int c;
  if (rs.last_char != NO_CHAR) {
    c = rs.last_char;
    rs.last_char = NO_CHAR;
  } else {
    if (in.pos == in.len) refill();
    c = static_cast<unsigned char>(input_buffer[in.pos++]);
    if (in.skip_line_feed) {
      in.skip_line_feed = false;
      if (c == '\n') {
        if (in.pos == in.len) refill();
        c = static_cast<unsigned char>(input_buffer[in.pos++]);
      }
    }
  }
  rs.at_eol = c == '\n' || c == '\r';
  return c;
}

void unget_char(int c) { rs.last_char = c; }

void drop_put_back_cr() {
  if (rs.last_char == '\r') {
    rs.last_char = NO_CHAR;
    in.skip_line_feed = true;
  }
}

void forget_input() { in = {}; }

}  // namespace reader
