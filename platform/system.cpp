#include "platform/system.h"

#include <cerrno>

namespace platform {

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
