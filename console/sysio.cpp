#include "console/sysio.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace sysio {

static void default_exit(int status) { std::exit(status); }

ssize_t (*read_fn)(int, void*, size_t) = ::read;
ssize_t (*write_fn)(int, const void*, size_t) = ::write;
void (*exit_fn)(int) = default_exit;

bool write_all(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  while (count > 0) {
    ssize_t n = write_fn(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write that takes nothing and reports no error would loop forever.
      errno = ENOSPC;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void restore_defaults() {
  read_fn = ::read;
  write_fn = ::write;
  exit_fn = default_exit;
}

}  // namespace sysio
