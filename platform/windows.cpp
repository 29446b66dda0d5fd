// The system calls on Windows (MinGW-w64, with msvcrt or the UCRT). Outside
// this file names and the command line are UTF-8; the system takes them as
// UTF-16 through the wide calls, so a name outside the ANSI code page works
// and shows as its UTF-8 bytes. A console is read and written in UTF-16 for
// the same reason. Standard input keeps the C library's text mode (CR LF
// arrives as LF, a Ctrl-Z ends the input); everything written is untranslated.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/console_line.h"
#include "platform/native.h"
#include "platform/windows_errors.h"

// The C library's own parse of the wide command line: the one that gave the
// narrow argv, without wildcard expansion. Not in the public headers.
extern "C" {
struct quelmorn_startup_info {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards, quelmorn_startup_info* info);
}

namespace platform {

namespace errs = windows_errors;
static_assert(errs::WIN_INVALID_FUNCTION == ERROR_INVALID_FUNCTION && errs::WIN_ACCESS_DENIED == ERROR_ACCESS_DENIED &&
              errs::WIN_INVALID_HANDLE == ERROR_INVALID_HANDLE && errs::WIN_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY &&
              errs::WIN_LOCK_VIOLATION == ERROR_LOCK_VIOLATION && errs::WIN_HANDLE_DISK_FULL == ERROR_HANDLE_DISK_FULL &&
              errs::WIN_NOT_SUPPORTED == ERROR_NOT_SUPPORTED && errs::WIN_BROKEN_PIPE == ERROR_BROKEN_PIPE &&
              errs::WIN_DISK_FULL == ERROR_DISK_FULL && errs::WIN_NO_DATA == ERROR_NO_DATA &&
              errs::WIN_PIPE_NOT_CONNECTED == ERROR_PIPE_NOT_CONNECTED,
              "the Windows errors read in windows_errors.h are the system's");

namespace native {

// Longest name the wide calls are given, in UTF-16 units with the NUL.
constexpr int WIDE_MAX = 4096;

// A UTF-8 name as UTF-16. Bytes that are not UTF-8 (a cut inside a
// character) name no file: EILSEQ.
bool widen(const char* path, wchar_t (&wide)[WIDE_MAX]) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WIDE_MAX) != 0) return true;
  errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
  return false;
}

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(os_handle(fd), &mode) != 0;
}

// Standard streams are asked once whether they are a console: the answer
// cannot change during a run. -1 not asked yet, 0 no, 1 yes.
int console_state[3] = {-1, -1, -1};

bool standard_console(int fd) {
  if (fd < STDIN || fd > STDERR) return false;
  if (console_state[fd] < 0) console_state[fd] = is_console(fd) ? 1 : 0;
  return console_state[fd] == 1;
}

// A bad descriptor then makes a call fail with EBADF, as on POSIX, instead
// of ending the process.
void ignore_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

void start_call() {
  _set_invalid_parameter_handler(ignore_invalid_parameter);
  // Standard input stays in text mode. There is no SIGPIPE here: a write to
  // a pipe whose reader has gone simply fails.
  _setmode(STDOUT, _O_BINARY);
  _setmode(STDERR, _O_BINARY);
}

// ---- the console -----------------------------------------------------------

// A console line as the reader gets it: UTF-8, with the text mode's rules
// applied as the C library applies them to a file or a pipe.
constexpr DWORD CONSOLE_UNITS = 4096;
char console_text[3 * CONSOLE_UNITS];  // at most 3 UTF-8 bytes per UTF-16 unit
size_t console_at = 0;
size_t console_len = 0;
char16_t console_held = 0;  // a CR or a high surrogate whose partner comes next
bool console_ended = false;  // a Ctrl-Z was read: the console is not read again

// Takes one line from the console into console_text; false at the end of
// input (a Ctrl-Z, once the text before it has been taken).
bool take_console_line() {
  if (console_ended) return false;
  char16_t units[CONSOLE_UNITS];
  DWORD start = 0;
  if (console_held != 0) {
    units[start++] = console_held;
    console_held = 0;
  }
  DWORD got = 0;
  if (!ReadConsoleW(os_handle(STDIN), units + start, CONSOLE_UNITS - start, &got, nullptr)) {
    errno = EIO;
    return false;
  }
  const console_line line = cut_console_line(units, start + got);
  console_held = line.held;
  console_ended = line.ended;
  if (line.length == 0) {
    if (line.ended) return false;
    // Nothing yet (only a held unit, or a read cut short by Ctrl-C, whose
    // handler ends the process): the reader asks again.
    errno = EINTR;
    return false;
  }
  // wchar_t is a UTF-16 unit here, laid out as char16_t.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(units), static_cast<int>(line.length),
                                  console_text, static_cast<int>(sizeof console_text), nullptr, nullptr);
  if (bytes <= 0) {
    errno = EIO;
    return false;
  }
  console_at = 0;
  console_len = static_cast<size_t>(bytes);
  return true;
}

ptrdiff_t read_console(void* buf, size_t count) {
  if (console_at == console_len) {
    errno = 0;
    if (!take_console_line()) return errno == 0 ? 0 : -1;
  }
  size_t n = console_len - console_at < count ? console_len - console_at : count;
  std::memcpy(buf, console_text + console_at, n);
  console_at += n;
  return static_cast<ptrdiff_t>(n);
}

// UTF-8 shown on a console as the characters it stands for, whatever the
// console's code page; bytes that are not UTF-8 show as U+FFFD.
// Bytes converted a call: as many UTF-16 units at most, which the stack holds.
constexpr size_t CONSOLE_CHUNK = 4096;

ptrdiff_t write_console(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done < CONSOLE_CHUNK ? count - done : CONSOLE_CHUNK;
    // A chunk never ends inside a character.
    if (done + chunk < count) {
      size_t back = 0;
      while (back < 3 && back < chunk && (static_cast<unsigned char>(p[done + chunk - back]) & 0xC0) == 0x80) ++back;
      if (back < chunk) chunk -= back;
    }
    wchar_t units[CONSOLE_CHUNK];
    int n = MultiByteToWideChar(CP_UTF8, 0, p + done, static_cast<int>(chunk), units, static_cast<int>(CONSOLE_CHUNK));
    for (int at = 0; at < n;) {
      DWORD written = 0;
      if (!WriteConsoleW(os_handle(fd), units + at, static_cast<DWORD>(n - at), &written, nullptr) || written == 0) {
        if (done > 0) return static_cast<ptrdiff_t>(done);
        errno = EIO;
        return -1;
      }
      at += static_cast<int>(written);
    }
    done += chunk;
  }
  return static_cast<ptrdiff_t>(done);
}

// ---- descriptors -----------------------------------------------------------

unsigned call_count(size_t count) { return count > INT_MAX ? INT_MAX : static_cast<unsigned>(count); }

// A C library call whose failure gives -1 (or null), with the error number
// it leaves as windows_errors::library_errno reads it. The Windows error is
// cleared first: a call that fails on its own (a bad descriptor) keeps none,
// and an older one must not be read for it.
template <typename Call>
auto crt(Call call) {
  _doserrno = 0;
  const auto result = call();
  bool failed;
  if constexpr (std::is_pointer_v<decltype(result)>) {
    failed = result == nullptr;
  } else {
    failed = result < 0;
  }
  if (failed) errno = errs::library_errno(errno, _doserrno);
  return result;
}

// The system's handle behind fd, or null (errno EBADF) when it has none:
// not open, or a standard stream the process was started without, for
// which the C library holds -2.
HANDLE stream_handle(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2 || h == 0) {
    errno = EBADF;
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(h);
}

ptrdiff_t read_call(int fd, void* buf, size_t count) {
  if (fd == STDIN && standard_console(fd)) return read_console(buf, count);
  if (fd <= STDERR && stream_handle(fd) == nullptr) return -1;
  _doserrno = 0;
  const int got = _read(fd, buf, call_count(count));
  if (got < 0) errno = fd <= STDERR ? errs::standard_read_errno(errno, _doserrno) : errs::library_errno(errno, _doserrno);
  return got;
}

// Every descriptor written is untranslated, so its bytes go to WriteFile as
// they are. Not through the C library's _write: a write that the disk takes
// only in part comes back from it as a failure (EINVAL) with the bytes in
// the file, where the system's call tells how many it took, as on POSIX.
ptrdiff_t write_call(int fd, const void* buf, size_t count) {
  if (fd != STDIN && standard_console(fd)) return write_console(fd, buf, count);
  const HANDLE h = stream_handle(fd);
  if (h == nullptr) return -1;
  DWORD written = 0;
  if (!WriteFile(h, buf, call_count(count), &written, nullptr)) {
    errno = errs::write_errno(GetLastError());
    return -1;
  }
  // A disk file that takes nothing has no room left, as the C library reads
  // it. Anything else that takes nothing (a pipe's server, a device) says
  // nothing of a full disk: the caller's rule for a write that takes
  // nothing without an error holds, as on POSIX.
  if (written == 0 && count > 0 && GetFileType(h) == FILE_TYPE_DISK) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<ptrdiff_t>(written);
}

// _isatty is true for the NUL device too; only a console has a console mode.
bool is_terminal_call(int fd) { return is_console(fd); }

int describe_call(int fd, file_facts* facts) {
  struct _stat64 st;
  if (crt([&] { return _fstat64(fd, &st); }) != 0) return -1;
  facts->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  facts->size = static_cast<int64_t>(st.st_size);
  return 0;
}

bool exists_call(const char* path) {
  wchar_t wide[WIDE_MAX];
  return widen(path, wide) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// stat has no inode numbers here (st_ino is 0 for every file), so a file is
// known by its volume's serial number and its index on that volume.
bool same_file_call(const char* path, int fd) {
  wchar_t wide[WIDE_MAX];
  if (!widen(path, wide)) return false;
  HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(h, &a) != 0 && GetFileInformationByHandle(os_handle(fd), &b) != 0 &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

int open_wide(const wchar_t* wide, open_mode mode) {
  // Untranslated, and not inherited by children.
  const int common = _O_BINARY | _O_NOINHERIT;
  const int owner = _S_IREAD | _S_IWRITE;
  switch (mode) {
    case OPEN_READ_WRITE: return crt([&] { return _wopen(wide, _O_RDWR | _O_CREAT | common, owner); });
    case OPEN_READ_ONLY: return crt([&] { return _wopen(wide, _O_RDONLY | common); });
    case OPEN_WRITE_ONLY: return crt([&] { return _wopen(wide, _O_WRONLY | _O_CREAT | common, owner); });
  }
  errno = EINVAL;
  return -1;
}

int open_call(const char* path, open_mode mode) {
  wchar_t wide[WIDE_MAX];
  if (!widen(path, wide)) return -1;
  const int fd = open_wide(wide, mode);
  if (fd >= 0 || errno != EACCES) return fd;
  // A directory is refused for lack of access here; its own text tells the
  // user more, and no other way of opening it can succeed.
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  return -1;
}

// _dup takes the lowest free number, and with several standard descriptors
// closed that can again be one of them: duplicate until it is not.
int move_above_standard_call(int fd) {
  int below[STDERR + 1];
  int held = 0;
  int moved = crt([&] { return _dup(fd); });
  while (moved >= 0 && moved <= STDERR && held <= STDERR) {
    below[held++] = moved;
    moved = crt([&] { return _dup(fd); });
  }
  int err = errno;
  for (int i = 0; i < held; ++i) _close(below[i]);
  if (moved < 0 || moved <= STDERR) {
    if (moved >= 0) {
      _close(moved);
      err = EMFILE;
    }
    errno = err;
    return -1;
  }
  _close(fd);
  return moved;
}

int64_t seek_call(int fd, int64_t offset, seek_from from) {
  return crt([&] { return _lseeki64(fd, offset, from == SEEK_FROM_START ? SEEK_SET : SEEK_CUR); });
}

// A cut to the length the file has already is nothing to do, and is not
// asked of the C library: its cut may write to the file even then (a byte,
// where the file is sparse), which a full volume refuses, so the run would
// end over a change that was never needed. The text grid file is only ever
// cut shorter, which needs no room; a cut that does need it (the C library
// lengthens a file by writing zeros) and is refused for a full volume says
// so, through library_errno.
int truncate_call(int fd, int64_t length) {
  if (crt([&] { return _filelengthi64(fd); }) == length) return 0;
  _doserrno = 0;
  const errno_t err = _chsize_s(fd, length);
  if (err == 0) return 0;
  errno = errs::library_errno(err, _doserrno);
  return -1;
}

// Where the lock's byte is, as the lock calls take it: a 64-bit offset in
// two words, the high one far from zero.
OVERLAPPED lock_place() {
  OVERLAPPED at = {};
  const errs::offset_words words = errs::split_offset(LOCK_OFFSET);
  at.Offset = words.low;
  at.OffsetHigh = words.high;
  return at;
}

// With LOCKFILE_FAIL_IMMEDIATELY a lock another handle holds is refused at
// once (ERROR_LOCK_VIOLATION). A volume that keeps no byte-range locks (some
// network redirectors, FAT behind some drivers) refuses the call itself, with
// ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION, or another error of its
// own: no lock is to be had there, which lock_errno says as ENOLCK.
int lock_call(int fd) {
  OVERLAPPED at = lock_place();
  if (LockFileEx(os_handle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
  errno = errs::lock_errno(GetLastError());
  return -1;
}

// A lock is given up before its handle closes: the system lets go of one
// left at the close only when it gets round to it, and the next run might
// still find it. Where none is held (every descriptor but the locked text
// grid file, or a volume without locks) the unlock fails, which changes
// nothing; the close's own answer is what the caller gets.
int close_call(int fd) {
  OVERLAPPED at = lock_place();
  (void)UnlockFileEx(os_handle(fd), 0, 1, 0, &at);
  return crt([&] { return _close(fd); });
}

// ---- streams ---------------------------------------------------------------

FILE* fopen_call(const char* path, const char* mode) {
  wchar_t wide[WIDE_MAX];
  wchar_t wide_mode[8];
  size_t i = 0;
  for (; mode[i] != '\0' && i + 1 < sizeof wide_mode / sizeof wide_mode[0]; ++i) wide_mode[i] = static_cast<wchar_t>(mode[i]);
  wide_mode[i] = L'\0';
  if (!widen(path, wide)) return nullptr;
  return crt([&] { return _wfopen(wide, wide_mode); });
}

bool stream_is_directory_call(FILE* f) {
  struct _stat64 st;
  return crt([&] { return _fstat64(_fileno(f), &st); }) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

}  // namespace native

// Windows gives EACCES for every refusal of access: a read-only file, a
// file another process holds, a directory, write-protected media.
bool lack_of_access(int err) { return err == EACCES || err == EPERM; }

void utf8_arguments(int& argc, char**& argv) {
  int wide_argc = 0;
  wchar_t** wide_argv = nullptr;
  wchar_t** wide_env = nullptr;
  quelmorn_startup_info info = {0};
  if (__wgetmainargs(&wide_argc, &wide_argv, &wide_env, 0, &info) != 0 || wide_argv == nullptr) return;
  char** utf8 = static_cast<char**>(std::calloc(static_cast<size_t>(wide_argc) + 1, sizeof(char*)));
  if (utf8 == nullptr) return;
  for (int i = 0; i < wide_argc; ++i) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
    utf8[i] = bytes > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(bytes))) : nullptr;
    // Without memory the narrow arguments are the best there is.
    if (utf8[i] == nullptr) return;
    WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, utf8[i], bytes, nullptr, nullptr);
  }
  // Kept for the whole process, like the arguments they replace.
  argc = wide_argc;
  argv = utf8;
}

}  // namespace platform
