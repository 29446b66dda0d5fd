// Binary stream routines: ten open-file slots and block transfers.
// Every argument is by reference; results come back through the last one.
// A failed open ends the run through the stop module (one layer down, in
// console/), so that it leaves by the same exit path as every other end and
// the text grid file is still flushed and closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace iosubs {

/// The longest path an open takes from a name, and the room for it and its NUL.
inline constexpr int32_t PATH_MAX_CHARS = 30;
inline constexpr size_t PATH_SIZE = PATH_MAX_CHARS + 1;

/// The slot table: slot 0 is the current slot, 1 to 9 are handed out by openwx.
extern FILE* fp[10];
/// Slot that the next openwx uses; starts at 1 and only grows.
extern int32_t FILE_POINTER;

/// The path an open uses for name: up to the first blank or line feed, at
/// most 30 characters, NUL-terminated in path.
void path_from_name(const char* name, const int32_t& name_len, char (&path)[PATH_SIZE]);

/// Empties all ten slots without closing anything.
void initialize();
/// Opens name (cut at the first blank or line feed, at most 30 characters) for
/// binary reading in slot 0; "cant open %s\n" and status 1 when it cannot.
void openr(const char* name, const int32_t& name_len);
void openw(const char* name, const int32_t& name_len);
void openwx(int32_t& unit, const char* name, const int32_t& name_len);

void gethead(void* buffer, const int32_t& length, int32_t& count);
void getbuf(void* buffer, const int32_t& n, int32_t& count);
void getbuf2(void* buffer, const int32_t& n, int32_t& count);
void getbuf3(void* buffer, const int32_t& n, int32_t& count, const int32_t& offset);

void puthead(const int32_t& unit, const void* data, const int32_t& length, int32_t& count);
void putbufx(const int32_t& unit, const void* data, const int32_t& n, int32_t& count);
void putbuf(const void* data, const int32_t& n, int32_t& count);
void putbuf2(const void* data, const int32_t& n, int32_t& count);

void closeio();
void close();

}  // namespace iosubs
