// Writes a sample binary grid: NX columns by NY rows of little-endian
// single-precision values, north row first, west to east, optionally
// preceded by a 308-byte header record. The field is known in closed form,
//   value(col, row) = 10 sin(0.05 col) + 0.1 row - 3   (row 0 is the north row),
// so that a converted file can be checked against it. Placed at xmin 0 and
// ymax (NY-1)/10, the answers for quelmorn.v2 are "0 (NY-1)/10" and "0 (NX-1)/10".
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static constexpr int HEADER_BYTES = 308;

// The same two options as the tool's, under the same rule: only as the one
// argument of the call.
static constexpr char VERSION_TEXT[] =
    "quelmorn.v2-sample-grid " QUELMORN_VERSION "\n"
    "Free software under the MIT licence, without any warranty.\n";
static constexpr char HELP_TEXT[] =
    "Usage: quelmorn.v2-sample-grid out.bin nx ny [--header]\n"
    "  or:  quelmorn.v2-sample-grid --help | --version\n"
    "Writes out.bin, a sample binary grid for quelmorn.v2: nx columns by ny rows\n"
    "of single-precision little-endian values, the northern row first and each\n"
    "row from west to east, of the field 10 sin(0.05 col) + 0.1 row - 3 (col and\n"
    "row from 0, row 0 the northern row). With --header a 308-byte header record\n"
    "comes first.\n"
    "\n"
    "Placed at longitude 0 with its northern row at latitude (ny - 1)/10, the grid\n"
    "is converted with the answers 0 (ny - 1)/10 and 0 (nx - 1)/10.\n"
    "Exit status: 0 written, 1 out.bin not written, 2 wrong arguments.\n";

// Standard output refused is reported as a grid file not written is.
static int answer_with(const char* text) {
  if (std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) {
    std::perror("quelmorn.v2-sample-grid: standard output");
    return 1;
  }
  return 0;
}

// A whole positive decimal number, or -1.
static long parse_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n <= 0) return -1;
  return n;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return answer_with(VERSION_TEXT);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return answer_with(HELP_TEXT);
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: quelmorn.v2-sample-grid OUT.bin NX NY [--header]\n");
    return 2;
  }
  const long nx = parse_count(argv[2]);
  const long ny = parse_count(argv[3]);
  if (nx <= 0 || ny <= 0) {
    std::fprintf(stderr, "quelmorn.v2-sample-grid: NX and NY must be positive whole numbers\n");
    return 2;
  }
  // The converter counts nodes in 32 bits.
  if (nx > INT32_MAX / ny) {
    std::fprintf(stderr, "quelmorn.v2-sample-grid: NX times NY must not exceed %d\n", INT32_MAX);
    return 2;
  }
  bool header = false;
  if (argc == 5) {
    if (std::strcmp(argv[4], "--header") != 0) {
      std::fprintf(stderr, "quelmorn.v2-sample-grid: unknown option %s\n", argv[4]);
      return 2;
    }
    header = true;
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = true;
  if (header) {
    // The converter skips this record unread, so any content serves.
    char record[HEADER_BYTES];
    std::memset(record, 0, sizeof record);
    std::snprintf(record, sizeof record, "sample grid %ld x %ld", nx, ny);
    ok = std::fwrite(record, 1, sizeof record, f) == sizeof record;
  }
  std::vector<unsigned char> row(static_cast<size_t>(nx) * 4);
  for (long q = 0; q < ny && ok; ++q) {
    for (long c = 0; c < nx; ++c) {
      const float v = static_cast<float>(10.0 * std::sin(0.05 * static_cast<double>(c)) +
                                         0.1 * static_cast<double>(q) - 3.0);
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      // Byte by byte, so the file is little-endian whatever the host is.
      for (int b = 0; b < 4; ++b)
        row[static_cast<size_t>(c) * 4 + static_cast<size_t>(b)] = static_cast<unsigned char>(bits >> (8 * b));
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
