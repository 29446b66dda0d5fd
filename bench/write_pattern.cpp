// The floor of a conversion run: what any converter of the grid must do and
// nothing more. Reads the binary grid into a zeroed buffer, as the tool does,
// then writes as many bytes as the tool's text file of NODES nodes holds
// (57 + 32 * NODES) from memory, in the tool's own write calls: a first call
// of 8185 bytes (the header line and 254 data lines), then 8192 bytes a call,
// the rest last. After that first call every write starts 7 bytes short of a
// page boundary, which the kernel's copy pays for; that cost belongs to the
// write pattern, so the tool is measured against this and not against
// aligned writes.
//
//   write_pattern GRID.bin NODES OUT.txt
//
// A measuring tool, not part of the product: it calls the system directly.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t BLOCK = 8192;
constexpr size_t FIRST_BLOCK = 57 + 254 * 32;  // 8185

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "write_pattern: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_pattern GRID.bin NODES OUT.txt\n");
    return 2;
  }
  char* end = nullptr;
  const long long nodes = std::strtoll(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || nodes < 0 || nodes > INT32_MAX) {
    std::fprintf(stderr, "write_pattern: NODES must be a count of nodes\n");
    return 2;
  }

  // The grid, read into a zero-filled buffer of NODES values; a short file
  // leaves the rest zero, as in the tool.
  const size_t grid_bytes = static_cast<size_t>(nodes) * 4;
  char* grid = static_cast<char*>(std::calloc(grid_bytes > 0 ? grid_bytes : 1, 1));
  if (grid == nullptr) fail("grid buffer");
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(argv[1]);
  for (size_t got = 0; got < grid_bytes;) {
    const ssize_t n = ::read(in, grid + got, grid_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(argv[1]);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(in);

  // The text, from a block of data lines that is written again and again.
  static char block[BLOCK];
  static constexpr char LINE[] = "  -180.00   -90.00 0.12346E+03\r\n";
  static_assert(sizeof LINE - 1 == 32, "a data line is 32 bytes");
  for (size_t i = 0; i < BLOCK; i += 32) std::memcpy(block + i, LINE, 32);

  const int out = ::open(argv[3], O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (out < 0) fail(argv[3]);
  size_t left = 57 + 32 * static_cast<size_t>(nodes);
  size_t call = FIRST_BLOCK;
  while (left > 0) {
    const size_t n = left < call ? left : call;
    if (!write_all(out, block, n)) fail(argv[3]);
    left -= n;
    call = BLOCK;
  }
  if (::close(out) != 0) fail(argv[3]);

  // The grid was read for nothing but its cost; one byte of it keeps the
  // read from looking unused.
  volatile char sink = grid_bytes > 0 ? grid[grid_bytes - 1] : 0;
  (void)sink;
  std::free(grid);
  return 0;
}
