#include "iosubs/iosubs.h"

#include <cstdio>
#include <cstring>

#include "console/stop.h"
#include "iosubs/iosubs_internal.h"
#include "platform/system.h"

namespace iosubs {

FILE* fp[10] = {};
int32_t FILE_POINTER = 1;

namespace {

constexpr int32_t SLOT_COUNT = 10;

// Reads pass through here so that a file ending inside an item never leaves
// that item's leading bytes in the caller's buffer. A multiple of every item
// size, so each full chunk holds whole items only.
unsigned char bounce[64 * 1024];

struct path_text {
  char text[PATH_MAX_CHARS + 1];
};

// The path is the name up to the first blank or line feed, at most 30
// characters, and never beyond the caller's declared length.
path_text name_to_path(const char* name, int32_t name_len) {
  path_text path = {};
  int32_t limit = name_len < PATH_MAX_CHARS ? name_len : PATH_MAX_CHARS;
  for (int32_t i = 0; i < limit; ++i) {
    char c = name[i];
    if (c == ' ' || c == '\n') break;
    path.text[i] = c;
  }
  return path;
}

[[noreturn]] void cant_open(const path_text& path) {
  char line[sizeof "cant open \n" + PATH_MAX_CHARS];
  int len = std::snprintf(line, sizeof line, "cant open %s\n", path.text);
  stop::write_error_piece(line, static_cast<size_t>(len));
  stop::end_run(stop::STATUS_NO_RESOURCE);
}

// Slot 0 may be opened for update ("wb+"), and an update stream must be
// positioned between a write and a read that follows it, and between a read
// and a write: some C libraries mix up their buffer otherwise. The current
// slot remembers which way it went last.
enum direction { DIRECTION_NONE, DIRECTION_READ, DIRECTION_WRITE };
direction slot0_last = DIRECTION_NONE;

void turn_slot0(direction next) {
  if (slot0_last != DIRECTION_NONE && slot0_last != next) (void)platform::sys.fseek(fp[0], 0, SEEK_CUR);
  slot0_last = next;
}

void open_slot0(const char* name, int32_t name_len, const char* mode) {
  path_text path = name_to_path(name, name_len);
  FILE* f = platform::sys.fopen(path.text, mode);
  if (f == nullptr) cant_open(path);
  // A directory may open for reading, but every read of it fails; callers
  // are better served by the open failing at once.
  if (platform::sys.stream_is_directory(f)) {
    platform::sys.fclose(f);
    cant_open(path);
  }
  // Whatever slot 0 held before stays open, unreachable.
  fp[0] = f;
  slot0_last = DIRECTION_NONE;
}

FILE* unit_file(int32_t unit) {
  if (unit < 0 || unit >= SLOT_COUNT) return nullptr;
  return fp[unit];
}

// A numbered write may name slot 0 too.
FILE* unit_file_for_write(int32_t unit) {
  FILE* f = unit_file(unit);
  if (unit == 0 && f != nullptr) turn_slot0(DIRECTION_WRITE);
  return f;
}

int32_t read_items(FILE* f, void* buffer, int32_t n, size_t size) {
  if (f == nullptr || n <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t left = static_cast<uint64_t>(n) * size;
  uint64_t items = 0;
  while (left > 0) {
    size_t want = left < sizeof bounce ? static_cast<size_t>(left) : sizeof bounce;
    size_t got = platform::sys.fread(bounce, 1, want, f);
    size_t whole = got - got % size;
    std::memcpy(out, bounce, whole);
    out += whole;
    items += whole / size;
    left -= want;
    if (got < want) break;  // end of file or a read error: nothing more comes
  }
  return static_cast<int32_t>(items);
}

int32_t write_items(FILE* f, const void* data, int32_t n, size_t size) {
  if (f == nullptr || n <= 0) return 0;
  return static_cast<int32_t>(platform::sys.fwrite(data, size, static_cast<size_t>(n), f));
}

void close_all(const char* failure_message) {
  for (int32_t i = 0; i < SLOT_COUNT; ++i) {
    if (fp[i] == nullptr) continue;
    if (platform::sys.fclose(fp[i]) != 0) stop::write_error_piece(failure_message);
    // The handle is gone even when the close failed.
    fp[i] = nullptr;
  }
}

}  // namespace

void path_from_name(const char* name, const int32_t& name_len, char (&path)[PATH_SIZE]) {
  std::memcpy(path, name_to_path(name, name_len).text, sizeof path);
}

void initialize() {
  for (int32_t i = 0; i < SLOT_COUNT; ++i) fp[i] = nullptr;
}

void openr(const char* name, const int32_t& name_len) { open_slot0(name, name_len, "rb"); }

void openw(const char* name, const int32_t& name_len) { open_slot0(name, name_len, "wb+"); }

void openwx(int32_t& unit, const char* name, const int32_t& name_len) {
  path_text path = name_to_path(name, name_len);
  // Nine numbered slots only; past them the open fails like any other.
  if (FILE_POINTER < 1 || FILE_POINTER >= SLOT_COUNT) cant_open(path);
  FILE* f = platform::sys.fopen(path.text, "wb");
  // The unit line comes whether or not the open worked; a failed open
  // leaves the slot empty, so nothing is ever written through it.
  const int32_t slot = FILE_POINTER;
  char line[32];
  int len = std::snprintf(line, sizeof line, "fpx %u\n", static_cast<unsigned>(slot));
  (void)platform::write_all(platform::STDOUT, line, static_cast<size_t>(len));
  if (f == nullptr) cant_open(path);
  fp[slot] = f;
  unit = slot;
  ++FILE_POINTER;
}

void gethead(void* buffer, const int32_t& length, int32_t& count) {
  count = 0;
  FILE* f = fp[0];
  if (f == nullptr || length <= 0) return;
  turn_slot0(DIRECTION_READ);
  size_t want = static_cast<size_t>(length);
  if (want <= sizeof bounce) {
    // A short block leaves the caller's buffer as it was.
    if (platform::sys.fread(bounce, 1, want, f) == want) {
      std::memcpy(buffer, bounce, want);
      count = 1;
    }
    return;
  }
  // A block larger than the bounce buffer is read in place.
  count = platform::sys.fread(buffer, want, 1, f) == 1 ? 1 : 0;
}

static int32_t read_slot0(void* buffer, int32_t n, size_t size) {
  if (fp[0] == nullptr || n <= 0) return 0;
  turn_slot0(DIRECTION_READ);
  return read_items(fp[0], buffer, n, size);
}

static int32_t write_slot0(const void* data, int32_t n, size_t size) {
  if (fp[0] == nullptr || n <= 0) return 0;
  turn_slot0(DIRECTION_WRITE);
  return write_items(fp[0], data, n, size);
}

void getbuf(void* buffer, const int32_t& n, int32_t& count) { count = read_slot0(buffer, n, 2); }

void getbuf2(void* buffer, const int32_t& n, int32_t& count) { count = read_slot0(buffer, n, 4); }

void getbuf3(void* buffer, const int32_t& n, int32_t& count, const int32_t& offset) {
  count = 0;
  FILE* f = fp[0];
  // A negative offset names no position. Some C libraries drop their buffer
  // before they find that out, so the stream is not even asked.
  if (f == nullptr || offset < 0) return;
  if (platform::sys.fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return;
  slot0_last = DIRECTION_NONE;  // positioned: either way may follow
  count = read_slot0(buffer, n, 4);
}

void puthead(const int32_t& unit, const void* data, const int32_t& length, int32_t& count) {
  count = 0;
  if (length <= 0) return;
  FILE* f = unit_file_for_write(unit);
  if (f == nullptr) return;
  count = platform::sys.fwrite(data, static_cast<size_t>(length), 1, f) == 1 ? 1 : 0;
}

void putbufx(const int32_t& unit, const void* data, const int32_t& n, int32_t& count) {
  count = n > 0 ? write_items(unit_file_for_write(unit), data, n, 4) : 0;
}

void putbuf(const void* data, const int32_t& n, int32_t& count) { count = write_slot0(data, n, 2); }

void putbuf2(const void* data, const int32_t& n, int32_t& count) { count = write_slot0(data, n, 4); }

void closeio() { close_all("Failed to close, likely not ever opened.\n"); }

void close() { close_all("cant close \n"); }

void reset_for_tests() {
  for (FILE*& f : fp) f = nullptr;
  FILE_POINTER = 1;
  slot0_last = DIRECTION_NONE;
}

}  // namespace iosubs
