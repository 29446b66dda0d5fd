#include "platform/system.h"

#include "platform/native.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The same on every platform: the C library's own calls.
void exit_call(int status) { std::exit(status); }
size_t fread_call(void* buf, size_t size, size_t n, FILE* f) { return std::fread(buf, size, n, f); }
size_t fwrite_call(const void* buf, size_t size, size_t n, FILE* f) { return std::fwrite(buf, size, n, f); }
int fseek_call(FILE* f, long offset, int whence) { return std::fseek(f, offset, whence); }
int fclose_call(FILE* f) { return std::fclose(f); }
const char* error_text_call(int err) { return std::strerror(err); }

}  // namespace

// Named entries: two of the same type cannot trade places unnoticed, and
// an entry out of the struct's order does not compile.
system_calls defaults() {
  using namespace native;
  return {
      .start = start_call,
      .exit = exit_call,
      .read = read_call,
      .write = write_call,
      .is_terminal = is_terminal_call,
      .describe = describe_call,
      .exists = exists_call,
      .same_file = same_file_call,
      .open = open_call,
      .move_above_standard = move_above_standard_call,
      .seek = seek_call,
      .truncate = truncate_call,
      .lock = lock_call,
      .close = close_call,
      .fopen = fopen_call,
      .fread = fread_call,
      .fwrite = fwrite_call,
      .fseek = fseek_call,
      .fclose = fclose_call,
      .stream_is_directory = stream_is_directory_call,
      .error_text = error_text_call,
  };
}

system_calls sys = defaults();

void restore_defaults() { sys = defaults(); }

size_t write_some(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < count) {
    ptrdiff_t n = sys.write(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      // A write that takes nothing and reports no error would loop forever.
      errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool write_all(int fd, const void* buf, size_t count) { return write_some(fd, buf, count) == count; }

}  // namespace platform
