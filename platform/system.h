// The one seam through which the tool reaches the operating system. Every
// system call of the console, the file channel, the binary stream routines
// and the run goes through `sys`; tests and fuzzers replace entries to inject
// short writes, EINTR, failures and scripted input, or to catch the end of
// the process. The defaults come from the platform file the build picks
// (posix.cpp or windows.cpp); nothing outside this folder names a platform.
//
// Conventions of every entry: a failure returns -1 (or false, or null) and
// leaves the error number in errno, as the C library does; file names are
// NUL-terminated UTF-8 bytes. The default of entry x is the function x_call
// of the platform layer: the plain names of many entries are those of the
// system's own functions (read, open, close, fopen), some of them macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

inline constexpr int STDIN = 0;
inline constexpr int STDOUT = 1;
inline constexpr int STDERR = 2;

/// How the text grid file is opened; the two writing forms create a missing
/// file (readable and writable by everyone the umask allows) and every form
/// is untranslated, so no byte is added or changed. A FIFO asked for
/// reading and writing is opened for writing only, which waits for its
/// reader: a run must not be a reader of its own output.
enum open_mode { OPEN_READ_WRITE, OPEN_READ_ONLY, OPEN_WRITE_ONLY };

/// Where a positioning counts from.
enum seek_from { SEEK_FROM_START, SEEK_FROM_CURRENT };

/// What the file channel needs to know of an open file.
struct file_facts {
  bool regular;    ///< an ordinary file, not a device, pipe or directory
  int64_t size;    ///< bytes; meaningful for a regular file
};

struct system_calls {
  /// Once at process start: standard output and error untranslated, and a
  /// write to a reader that has gone or past the file size limit fails
  /// instead of ending the process.
  void (*start)();
  /// Ends the process with status; a replacement must not return.
  void (*exit)(int status);

  /// One read call: bytes delivered, 0 at the end of input, -1 on failure.
  ptrdiff_t (*read)(int fd, void* buf, size_t count);
  /// One write call: bytes taken (possibly fewer than count), or -1.
  ptrdiff_t (*write)(int fd, const void* buf, size_t count);

  /// Is fd an interactive console (not a file, a pipe or a null device)?
  bool (*is_terminal)(int fd);
  /// Facts of an open descriptor; -1 when the system cannot give them.
  int (*describe)(int fd, file_facts* facts);
  /// Does an entry of this name exist? A directory counts; a name whose
  /// status cannot be given does not.
  bool (*exists)(const char* path);
  /// Do path and the open descriptor fd name the same file?
  bool (*same_file)(const char* path, int fd);

  /// Opens path in mode; a descriptor, or -1.
  int (*open)(const char* path, open_mode mode);
  /// A duplicate of fd numbered above 2, fd itself closed; or -1.
  int (*move_above_standard)(int fd);
  /// Positions fd; the new offset, or -1.
  int64_t (*seek)(int fd, int64_t offset, seek_from from);
  /// Cuts the file at length; 0 or -1.
  int (*truncate)(int fd, int64_t length);
  /// Takes an exclusive lock of one byte of fd's file far beyond any data,
  /// without waiting; it lasts until fd is closed. 0, or -1 with errno
  /// EAGAIN or EACCES when another holder has it (POSIX allows either, and
  /// network file systems give EACCES); any other errno (ENOLCK, EOPNOTSUPP,
  /// ENOSYS, EINVAL, EIO...) is a file system that cannot keep the lock.
  int (*lock)(int fd);
  /// 0 or -1.
  int (*close)(int fd);

  /// The C library's buffered binary streams, for the binary stream routines.
  FILE* (*fopen)(const char* path, const char* mode);
  size_t (*fread)(void* buf, size_t size, size_t n, FILE* f);
  size_t (*fwrite)(const void* buf, size_t size, size_t n, FILE* f);
  int (*fseek)(FILE* f, long offset, int whence);
  int (*fclose)(FILE* f);
  /// Is the open stream a directory?
  bool (*stream_is_directory)(FILE* f);

  /// The platform's text for an error number.
  const char* (*error_text)(int err);
};

/// The calls in force. Tests replace entries and put the defaults back with
/// restore_defaults().
extern system_calls sys;

/// The platform's own calls.
system_calls defaults();
void restore_defaults();

/// Does this error number mean that the system refused for lack of access,
/// so that a more modest way of opening may still succeed?
bool lack_of_access(int err);

/// Puts the command-line arguments in the form every other call takes: UTF-8
/// bytes. The identity where the system hands them over as bytes already;
/// where it has a wide command line, argc and argv are replaced by its
/// arguments converted, kept for the whole process.
void utf8_arguments(int& argc, char**& argv);

/// Writes [buf, buf+count) as far as the system takes it: continues partial
/// writes and repeats calls interrupted before writing anything. Returns the
/// number of bytes written; when it falls short of count, errno tells why.
size_t write_some(int fd, const void* buf, size_t count);

/// write_some that only tells whether every byte was written.
bool write_all(int fd, const void* buf, size_t count);

}  // namespace platform
