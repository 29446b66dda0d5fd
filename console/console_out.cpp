#include "console/console_out.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "console/stop.h"
#include "console/sysio.h"

namespace console {

static constexpr size_t BUFFER_SIZE = 8192;

struct out_channel {
  char buf[BUFFER_SIZE];
  size_t used;
  bool terminal;
};

static out_channel out = {{}, 0, false};

// Hands the buffered bytes to standard output. On failure the bytes not
// written stay buffered and errno tells why.
static bool pass_on() {
  size_t done = sysio::write_some(STDOUT_FILENO, out.buf, out.used);
  bool ok = done == out.used;
  int err = errno;
  std::memmove(out.buf, out.buf + done, out.used - done);
  out.used -= done;
  errno = err;
  return ok;
}

// Makes room for len bytes; a refusal ends the run with "End of file" for a
// text piece, with the system's text for a line end.
static void make_room(size_t len, bool line_end) {
  QUELMORN_CHECK(len <= BUFFER_SIZE, "console piece longer than its buffer");
  if (BUFFER_SIZE - out.used >= len) return;
  if (!pass_on()) {
    int err = errno;
    stop::runtime_error(line_end ? stop::ERROR_OS : stop::ERROR_END, nullptr, err);
  }
}

static void place(const char* text, size_t len, bool line_end) {
  make_room(len, line_end);
  std::memcpy(out.buf + out.used, text, len);
  out.used += len;
}

void setup() {
  // Standard output and error are untranslated byte streams here already.
  out.terminal = isatty(STDOUT_FILENO) == 1;
  out.used = 0;
  std::signal(SIGPIPE, SIG_IGN);
}

void message_line(std::initializer_list<text_item> items) {
  place(" ", 1, false);
  for (const text_item& item : items) place(item.text, item.len, false);
  if (out.terminal) {
    if (!pass_on()) {
      int err = errno;
      stop::runtime_error(stop::ERROR_OS, nullptr, err);
    }
    if (!sysio::write_all(STDOUT_FILENO, "\r\n", 2)) {
      int err = errno;
      stop::runtime_error(stop::ERROR_OS, nullptr, err);
    }
  } else {
    place("\r\n", 2, true);
  }
}

void prompt(const char* text, size_t len) {
  place(text, len, false);
  (void)pass_on();  // a refused delivery after a prompt is not reported
}

void flush_at_end() { (void)pass_on(); }

void reset_for_tests(bool terminal) {
  out.used = 0;
  out.terminal = terminal;
}

}  // namespace console
