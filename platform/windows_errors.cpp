#include "platform/windows_errors.h"

#include <cerrno>

namespace platform::windows_errors {

bool is_full_disk(unsigned long error) { return error == WIN_DISK_FULL || error == WIN_HANDLE_DISK_FULL; }

int library_errno(int library_err, unsigned long error) { return is_full_disk(error) ? ENOSPC : library_err; }

// As the C library reads them, but for the full disk, which it has not, and
// the pipe whose reader disconnected, which it calls an I/O error.
int write_errno(unsigned long error) {
  if (is_full_disk(error)) return ENOSPC;
  switch (error) {
    case WIN_BROKEN_PIPE:         // the reader has closed its end
    case WIN_NO_DATA:             // the pipe is being closed
    case WIN_PIPE_NOT_CONNECTED:  // the reader has gone (the server disconnected)
      return EPIPE;
    case WIN_INVALID_FUNCTION:    // the handle is no stream that takes bytes
    case WIN_INVALID_HANDLE:
    case WIN_ACCESS_DENIED:       // not open for writing
      return EBADF;
    case WIN_LOCK_VIOLATION: return EACCES;
    case WIN_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EIO;
  }
}

int standard_read_errno(int library_err, unsigned long error) {
  if (error == WIN_INVALID_FUNCTION || error == WIN_INVALID_HANDLE) return EBADF;
  return library_errno(library_err, error);
}

int lock_errno(unsigned long error) { return error == WIN_LOCK_VIOLATION ? EAGAIN : ENOLCK; }

offset_words split_offset(int64_t offset) {
  const uint64_t u = static_cast<uint64_t>(offset);
  return {static_cast<uint32_t>(u & 0xFFFFFFFFu), static_cast<uint32_t>(u >> 32)};
}

}  // namespace platform::windows_errors
