#include "conversion/text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/stop.h"
#include "console/sysio.h"
#include "conversion/fields.h"

namespace textfile {

static constexpr size_t BUFFER_SIZE = 8192;
static constexpr size_t NAME_LEN = 72;

struct file_channel {
  int fd;
  char buf[BUFFER_SIZE];
  size_t used;
  bool read_only;
  bool had_content;
  bool regular;
};

static file_channel ch = {-1, {}, 0, false, false, false};

static bool lack_of_access(int err) { return err == EACCES || err == EPERM || err == EROFS; }

void open(const char* name, size_t len) {
  char path[NAME_LEN + 1];
  if (len > NAME_LEN) len = NAME_LEN;
  while (len > 0 && name[len - 1] == ' ') --len;
  std::memcpy(path, name, len);
  path[len] = '\0';
  if (std::memchr(path, '\0', len) != nullptr) {
    // A typed NUL would silently name another file.
    stop::runtime_error(stop::ERROR_OS, nullptr, EINVAL);
  }

  const int common = O_CLOEXEC | O_NOCTTY;
  bool read_only = false;
  int fd = ::open(path, O_RDWR | O_CREAT | common, 0666);
  if (fd < 0 && lack_of_access(errno)) {
    fd = ::open(path, O_RDONLY | common);
    read_only = fd >= 0;
    if (fd < 0 && lack_of_access(errno)) fd = ::open(path, O_WRONLY | O_CREAT | common, 0666);
  }
  if (fd < 0) stop::runtime_error(stop::ERROR_OS, nullptr, errno);

  // Kept off 0, 1 and 2 so that a closed standard stream never writes here.
  if (fd <= STDERR_FILENO) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) stop::runtime_error(stop::ERROR_OS, nullptr, errno);
    ::close(fd);
    fd = moved;
  }

  struct stat st;
  if (fstat(fd, &st) != 0) stop::runtime_error(stop::ERROR_OS, nullptr, errno);
  ch.fd = fd;
  ch.used = 0;
  ch.read_only = read_only;
  ch.regular = S_ISREG(st.st_mode);
  ch.had_content = st.st_size > 0;
}

// Hands the buffered bytes to the system. On failure the bytes not written
// stay buffered and errno tells why.
static bool hand_over() {
  size_t done = sysio::write_some(ch.fd, ch.buf, ch.used);
  bool ok = done == ch.used;
  int err = errno;
  std::memmove(ch.buf, ch.buf + done, ch.used - done);
  ch.used -= done;
  errno = err;
  return ok;
}

// A refusal while room is made: "End of file" for a piece, the system's
// text for a line end. The lost bytes are covered by this report.
[[noreturn]] static void refused(bool line_end) {
  int err = errno;
  ch.used = 0;
  stop::runtime_error(line_end ? stop::ERROR_OS : stop::ERROR_END, nullptr, err);
}

static void put(const char* text, size_t len, bool line_end) {
  if (BUFFER_SIZE - ch.used < len && !hand_over()) refused(line_end);
  std::memcpy(ch.buf + ch.used, text, len);
  ch.used += len;
}

static void end_line() { put("\r\n", 2, true); }

static bool same_file(const char* input_path) {
  struct stat in, out;
  if (input_path[0] == '\0' || ::stat(input_path, &in) != 0) return false;
  if (fstat(ch.fd, &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Cuts the file at length; only a regular file that held bytes can keep
// stale ones, so only there is a refusal reported.
static void cut(off_t length) {
  if (ftruncate(ch.fd, length) != 0 && ch.regular && ch.had_content) {
    stop::runtime_error(stop::ERROR_OS, nullptr, errno);
  }
}

void write_header(const char* infile, const char* input_path) {
  if (ch.read_only) stop::runtime_error(stop::ERROR_BAD_ACTION, "Cannot write to file opened for READ");
  if (same_file(input_path)) stop::runtime_error(stop::ERROR_BAD_ACTION, "Output file is the input file");
  (void)lseek(ch.fd, 0, SEEK_SET);
  // An empty file has nothing to cut, and cutting it anyway makes some file
  // systems write the whole new file back at the close.
  if (ch.had_content) cut(0);

  put("#quelmorn.v2 converts ", 22, false);
  put(infile, 24, false);
  put(" to ascii", 9, false);
  end_line();

  if (ch.had_content) {
    (void)hand_over();  // not reported: a refusal shows again at the next hand-over
    off_t offset = lseek(ch.fd, 0, SEEK_CUR);
    if (offset < 0) stop::runtime_error(stop::ERROR_OS, nullptr, errno);
    cut(offset);
  }
}

// Near the end of the buffer the pieces go one by one, each handing the
// buffer over first when it does not fit, so that a refusal is reported for
// the piece that met it. Out of line, so that the usual path below saves no
// registers.
[[gnu::noinline]] static void write_data_line_in_pieces(const char* x_field, const char* y_field, float value) {
  char v_field[11];
  fields::write_e11_5(value, v_field);
  put(x_field, 9, false);
  put(" ", 1, false);
  put(y_field, 8, false);
  put(" ", 1, false);
  put(v_field, 11, false);
  end_line();
}

void write_data_line(const char* x_field, const char* y_field, float value) {
  // With room for the whole line no piece can make a hand-over, so the line
  // is built in place.
  if (BUFFER_SIZE - ch.used < 32) [[unlikely]] {
    write_data_line_in_pieces(x_field, y_field, value);
    return;
  }
  char* p = ch.buf + ch.used;
  ch.used += 32;
  std::memcpy(p, x_field, 9);
  p[9] = ' ';
  std::memcpy(p + 10, y_field, 8);
  p[18] = ' ';
  p[30] = '\r';
  p[31] = '\n';
  fields::write_e11_5(value, p + 19);  // last, so that it is a jump
}

static void report_lost(int err, int& status) {
  stop::write_error_piece("Orvane runtime error: ");
  stop::write_error_piece(std::strerror(err));
  stop::write_error_piece("\n");
  if (status == stop::STATUS_NORMAL) status = stop::STATUS_RUNTIME;
}

void close_at_end(int& status) {
  if (ch.fd < 0) return;
  bool ok = hand_over();
  int err = errno;
  ch.used = 0;
  if (!ok) report_lost(err, status);
  if (::close(ch.fd) != 0 && ok) report_lost(errno, status);
  ch.fd = -1;
}

void reset_for_tests() {
  ch.fd = -1;
  ch.used = 0;
  ch.read_only = false;
  ch.had_content = false;
  ch.regular = false;
}

}  // namespace textfile
