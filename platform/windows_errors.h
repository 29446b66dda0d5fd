// How the Windows platform file reads the system's answers: the Windows
// errors of refused calls as error numbers, and the lock's byte as the two
// words the lock calls take. Apart from the calls, so that every build can
// test them: most of these answers (a full volume, a volume without locks,
// a pipe's server gone) never come from an emulator.
#pragma once

#include <cstdint>

namespace platform::windows_errors {

// The Windows error numbers read here; windows.cpp checks each against the
// system's own header.
inline constexpr unsigned long WIN_INVALID_FUNCTION = 1;
inline constexpr unsigned long WIN_ACCESS_DENIED = 5;
inline constexpr unsigned long WIN_INVALID_HANDLE = 6;
inline constexpr unsigned long WIN_NOT_ENOUGH_MEMORY = 8;
inline constexpr unsigned long WIN_LOCK_VIOLATION = 33;
inline constexpr unsigned long WIN_HANDLE_DISK_FULL = 39;
inline constexpr unsigned long WIN_NOT_SUPPORTED = 50;
inline constexpr unsigned long WIN_BROKEN_PIPE = 109;
inline constexpr unsigned long WIN_DISK_FULL = 112;
inline constexpr unsigned long WIN_NO_DATA = 232;
inline constexpr unsigned long WIN_PIPE_NOT_CONNECTED = 233;

/// Does the Windows error mean a volume with no room left? Both forms do:
/// the volume's (WIN_DISK_FULL) and a handle's (WIN_HANDLE_DISK_FULL).
bool is_full_disk(unsigned long error);

/// The error number of a C library call that failed, given the errno it
/// set and the Windows error it kept (_doserrno, 0 when it kept none): the
/// library's table has no full disk and gives EINVAL there.
int library_errno(int library_err, unsigned long error);

/// The error number of a refused WriteFile.
int write_errno(unsigned long error);

/// The error number of a refused read of a standard stream, given what the
/// C library made of it: a handle that is no stream at all (none was given,
/// or the placeholder an emulator gives for a closed descriptor) is a bad
/// descriptor, as a closed one is on POSIX.
int standard_read_errno(int library_err, unsigned long error);

/// The error number of a refused LockFileEx: EAGAIN when another handle
/// holds the byte, ENOLCK (no lock to be had here) for any other refusal.
int lock_errno(unsigned long error);

/// A file offset as the low and high words that LockFileEx and
/// UnlockFileEx take in their OVERLAPPED.
struct offset_words {
  uint32_t low;
  uint32_t high;
};
offset_words split_offset(int64_t offset);

}  // namespace platform::windows_errors
