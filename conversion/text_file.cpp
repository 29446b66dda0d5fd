#include "conversion/text_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console/out_channel.h"
#include "console/stop.h"
#include "conversion/data_line.h"
#include "conversion/text_file_internal.h"
#include "iosubs/iosubs.h"
#include "platform/system.h"

namespace text_file {

static constexpr size_t NAME_LEN = 72;
static constexpr size_t NAME_FIELD = 24;

struct file_state {
  bool read_only = false;
  bool had_content = false;
  bool regular = false;
};

// No file until open. After a refusal that the run reports, the bytes still
// held are dropped, so that the end-of-run flush does not report the same
// loss again.
struct file_channel : channel::out_channel {
  constexpr file_channel() : channel::out_channel{-1, channel::DROP_REFUSED} {}
};
static file_channel ch;
static file_state st;

void open(const char* name, size_t len) {
  char path[NAME_LEN + 1];
  if (len > NAME_LEN) len = NAME_LEN;
  while (len > 0 && name[len - 1] == ' ') --len;
  std::memcpy(path, name, len);
  path[len] = '\0';
  // A typed NUL would silently name another file.
  if (std::memchr(path, '\0', len) != nullptr) stop::runtime_error(stop::ERROR_OS, EINVAL);

  bool read_only = false;
  int fd = platform::sys.open(path, platform::OPEN_READ_WRITE);
  if (fd < 0 && platform::lack_of_access(errno)) {
    fd = platform::sys.open(path, platform::OPEN_READ_ONLY);
    read_only = fd >= 0;
    if (fd < 0 && platform::lack_of_access(errno)) fd = platform::sys.open(path, platform::OPEN_WRITE_ONLY);
  }
  if (fd < 0) stop::runtime_error(stop::ERROR_OS, errno);

  // Kept off 0, 1 and 2 so that a closed standard stream never writes here.
  if (fd <= platform::STDERR) {
    fd = platform::sys.move_above_standard(fd);
    if (fd < 0) stop::runtime_error(stop::ERROR_OS, errno);
  }

  platform::file_facts facts;
  if (platform::sys.describe(fd, &facts) != 0) stop::runtime_error(stop::ERROR_OS, errno);
  ch.fd = fd;
  channel::discard(ch);
  st.read_only = read_only;
  st.regular = facts.regular;
  // Only a regular file keeps old bytes to cut: a pipe's size is what waits
  // in it to be read, and it can be neither positioned nor cut.
  st.had_content = facts.regular && facts.size > 0;
}

// Is the file the one that openr will open as the input, from infile?
static bool is_input(const char* infile) {
  char path[iosubs::PATH_SIZE];
  iosubs::path_from_name(infile, static_cast<int32_t>(NAME_LEN), path);
  return path[0] != '\0' && platform::sys.same_file(path, ch.fd);
}

// Ends the run at the header line with the system's text. The header line
// still buffered goes with the report, so that the end-of-run flush does not
// report its loss a second time.
[[noreturn]] static void header_refused(int err) {
  channel::discard(ch);
  stop::runtime_error(stop::ERROR_OS, err);
}

// Cuts the file at length; only a regular file that held bytes can keep
// stale ones, so only there is a refusal reported.
static void cut(int64_t length) {
  if (platform::sys.truncate(ch.fd, length) != 0 && st.regular && st.had_content) header_refused(errno);
}

// Another run writing the same file at the same time would leave lines of
// both, so a regular file is locked before anything is cut, and stays locked
// until the end-of-run flush closes it. What it holds is looked at again
// under the lock: the run that held it may have filled it since the open.
// Devices and pipes are not locked: two runs may share /dev/null.
static void lock() {
  if (!st.regular) return;
  if (platform::sys.lock(ch.fd) != 0) {
    if (errno == EAGAIN || errno == EACCES) stop::runtime_error(stop::ERROR_IN_USE);
    // Any other refusal is a file system that cannot keep the lock: there
    // is none to be had there, and refusing would leave nothing writable on
    // it, so the run goes on without one.
    return;
  }
  platform::file_facts facts;
  if (platform::sys.describe(ch.fd, &facts) != 0) stop::runtime_error(stop::ERROR_OS, errno);
  st.had_content = facts.size > 0;
}

void claim(const char* infile) {
  if (st.read_only) stop::runtime_error(stop::ERROR_BAD_ACTION);
  if (is_input(infile)) stop::runtime_error(stop::ERROR_SAME_FILE);
  lock();
  (void)platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_START);
  // An empty file has nothing to cut, and cutting it anyway makes some file
  // systems write the whole new file back at the close.
  if (st.had_content) cut(0);
}

void write_header(const char* infile) {
  channel::put_literal(ch, "#quelmorn.v2 converts ");
  channel::put(ch, infile, NAME_FIELD);
  channel::put_literal(ch, " to ascii");
  channel::put_literal(ch, "\r\n", channel::PIECE_LINE_END);

  if (st.had_content) {
    (void)channel::hand_over(ch);  // not reported: a refusal shows again at the next hand-over
    int64_t offset = platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_CURRENT);
    if (offset < 0) header_refused(errno);
    cut(offset);
  }
}

// Near the end of the buffer the pieces go one by one, each handing the
// buffer over first when it does not fit, so that a refusal is reported for
// the piece that met it. Out of line, so that the usual path below saves no
// registers.
[[gnu::noinline]] static void write_line_in_pieces(const char* x_field, const char* y_field, float value) {
  char line[data_line::LINE_WIDTH];
  data_line::build(line, x_field, y_field, value);
  channel::put(ch, line + data_line::X_AT, data_line::X_WIDTH);
  channel::put_literal(ch, " ");
  channel::put(ch, line + data_line::Y_AT, data_line::Y_WIDTH);
  channel::put_literal(ch, " ");
  channel::put(ch, line + data_line::VALUE_AT, data_line::VALUE_WIDTH);
  channel::put(ch, line + data_line::LINE_END_AT, data_line::LINE_END_WIDTH, channel::PIECE_LINE_END);
}

// As many whole lines as the buffer has room for go in place, with no test
// of room per line; the line that meets the buffer's end goes in pieces.
void write_lines(const char* x_fields, const char* y_field, const float* values, size_t count) {
  while (count > 0) {
    size_t fit = channel::pieces_with_room(ch, data_line::LINE_WIDTH);
    if (fit == 0) {
      write_line_in_pieces(x_fields, y_field, *values);
      x_fields += data_line::X_WIDTH;
      ++values;
      --count;
      continue;
    }
    if (fit > count) fit = count;
    char* p = channel::claim(ch, fit * data_line::LINE_WIDTH);
    count -= fit;
    for (; fit > 0; --fit, p += data_line::LINE_WIDTH, x_fields += data_line::X_WIDTH)
      data_line::build(p, x_fields, y_field, *values++);
  }
}

void close_at_end(int& status) {
  if (ch.fd < 0) return;
  bool ok = channel::hand_over(ch);
  int err = errno;
  channel::discard(ch);
  if (!ok) stop::lost_at_end(err, status);
  if (platform::sys.close(ch.fd) != 0 && ok) stop::lost_at_end(errno, status);
  ch.fd = -1;
}

void reset_for_tests() {
  ch = {};
  st = {};
}

}  // namespace text_file
