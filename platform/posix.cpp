// The system calls on POSIX systems: Linux, macOS and the BSDs. There is no
// text mode to switch off, and a descriptor number is what the calls take.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/native.h"

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace platform {

namespace native {

void start_call() {
  // A reader that has gone, or a write past the file size limit, makes the
  // write fail (EPIPE, EFBIG) instead of ending the process without a word;
  // the rules for refused writes take it from there.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

ptrdiff_t read_call(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }

ptrdiff_t write_call(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }

bool is_terminal_call(int fd) { return ::isatty(fd) == 1; }

int describe_call(int fd, file_facts* facts) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  facts->regular = S_ISREG(st.st_mode);
  facts->size = static_cast<int64_t>(st.st_size);
  return 0;
}

bool exists_call(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool same_file_call(const char* path, int fd) {
  struct stat a, b;
  if (::stat(path, &a) != 0 || ::fstat(fd, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Not inherited by children, and a terminal never becomes our controlling one.
constexpr int OPEN_COMMON = O_CLOEXEC | O_NOCTTY;

// A FIFO opened for reading and writing reads its own bytes: its reader may
// quit and no write ever fails, so a run blocks for ever once the pipe is
// full. It is opened again for writing only, as a shell's redirection opens
// it, which waits for a reader; a reader gone then refuses the writes
// (EPIPE). Opening it read-write first does not wait, so the FIFO is known
// by the descriptor itself, never by a name looked up apart.
int open_read_write(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT | OPEN_COMMON, 0666);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return fd;
  ::close(fd);
  return ::open(path, O_WRONLY | OPEN_COMMON);
}

int open_call(const char* path, open_mode mode) {
  switch (mode) {
    case OPEN_READ_WRITE: return open_read_write(path);
    case OPEN_READ_ONLY: return ::open(path, O_RDONLY | OPEN_COMMON);
    case OPEN_WRITE_ONLY: return ::open(path, O_WRONLY | O_CREAT | OPEN_COMMON, 0666);
  }
  errno = EINVAL;
  return -1;
}

int move_above_standard_call(int fd) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR + 1);
  if (moved < 0) return -1;
  ::close(fd);
  return moved;
}

int64_t seek_call(int fd, int64_t offset, seek_from from) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), from == SEEK_FROM_START ? SEEK_SET : SEEK_CUR));
}

int truncate_call(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

// A record lock belongs to the process and goes when the process closes any
// descriptor of the file, not only this one: while the text grid file is
// locked the run opens no other descriptor of it (the input file is refused
// before the lock when it is the same file).
int lock_call(int fd) {
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(LOCK_OFFSET);
  l.l_len = 1;
  return ::fcntl(fd, F_SETLK, &l);
}

int close_call(int fd) { return ::close(fd); }

FILE* fopen_call(const char* path, const char* mode) { return std::fopen(path, mode); }

bool stream_is_directory_call(FILE* f) {
  struct stat st;
  return ::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace native

bool lack_of_access(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The arguments arrive as the bytes that were typed.
void utf8_arguments(int&, char**&) {}

}  // namespace platform
