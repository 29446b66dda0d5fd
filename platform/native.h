// The calls each platform file (posix.cpp, windows.cpp) defines in its own
// way; system.cpp gathers them, with the C library's own calls that are the
// same everywhere, into the default table. Only this folder includes it.
#pragma once

#include <cstdint>

#include "platform/system.h"

namespace platform::native {

/// The one byte a lock covers: far beyond any data, so that where locks are
/// mandatory a reader of the file is never refused, and the same everywhere.
inline constexpr int64_t LOCK_OFFSET = INT64_MAX - 1;

void start_call();
ptrdiff_t read_call(int fd, void* buf, size_t count);
ptrdiff_t write_call(int fd, const void* buf, size_t count);
bool is_terminal_call(int fd);
int describe_call(int fd, file_facts* facts);
bool exists_call(const char* path);
bool same_file_call(const char* path, int fd);
int open_call(const char* path, open_mode mode);
int move_above_standard_call(int fd);
int64_t seek_call(int fd, int64_t offset, seek_from from);
int truncate_call(int fd, int64_t length);
int lock_call(int fd);
int close_call(int fd);
FILE* fopen_call(const char* path, const char* mode);
bool stream_is_directory_call(FILE* f);

}  // namespace platform::native
