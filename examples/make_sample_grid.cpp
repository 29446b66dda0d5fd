// Writes a sample binary grid: nx columns by ny rows of little-endian
// single-precision values, north row first, west to east, optionally
// preceded by a 308-byte header record. The field is known in closed form,
// value(col, row) = 10 sin(0.05 col) + 0.1 row - 3, so that a converted file
// can be checked against it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_sample_grid OUT.bin NX NY [--header]\n");
    return 2;
  }
  const long nx = std::strtol(argv[2], nullptr, 10);
  const long ny = std::strtol(argv[3], nullptr, 10);
  const bool header = argc > 4 && std::strcmp(argv[4], "--header") == 0;
  if (nx <= 0 || ny <= 0) {
    std::fprintf(stderr, "make_sample_grid: NX and NY must be positive\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  if (header) {
    char record[308];
    std::memset(record, 0, sizeof record);
    std::snprintf(record, sizeof record, "sample grid %ld x %ld", nx, ny);
    std::fwrite(record, 1, sizeof record, f);
  }
  std::vector<float> row(static_cast<size_t>(nx));
  for (long q = 0; q < ny; ++q) {
    for (long c = 0; c < nx; ++c)
      row[static_cast<size_t>(c)] = static_cast<float>(10.0 * std::sin(0.05 * static_cast<double>(c)) +
                                                       0.1 * static_cast<double>(q) - 3.0);
    std::fwrite(row.data(), sizeof(float), row.size(), f);  // the host is little-endian
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
