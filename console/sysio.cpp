/*
 * Keeps the system calls behind replaceable pointers that start at the real ones; the write loop
 * goes through write_fn, so a replacement sees its retries too.
 */
#include "console/sysio.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace sysio {

static void default_exit(int status) { std::exit(status); }

ssize_t (*read_fn)(int, void*, size_t) = ::read;
ssize_t (*write_fn)(int, const void*, size_t) = ::write;
void (*exit_fn)(int) = default_exit;

size_t write_some(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write_fn(fd, p + done, count - done);
    if (n < 0) {
      // Nothing was taken, so done stands and the same range is offered again.
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      // A write that takes nothing and reports no error would loop forever.
      errno = EIO;
      break;
    }
    // With count 10 and 4 bytes taken, the next call offers 6 from p + 4.
    done += static_cast<size_t>(n);
  }
  return done;
}

// A count of 0 succeeds without a system call.
bool write_all(int fd, const void* buf, size_t count) { return write_some(fd, buf, count) == count; }

void restore_defaults() {
  read_fn = ::read;
  write_fn = ::write;
  exit_fn = default_exit;
}

}  // namespace sysio
