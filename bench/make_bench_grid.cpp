// Writes a benchmark grid of NX by NY little-endian floats, north row first.
// smooth (the default): a smooth field with noise, as real grids are, plus
// the values that take other paths through the value field: a few NaN,
// negative values, and a band of tiny ones. random: uniformly random bit
// patterns, so every exponent, both signs, subnormals, infinities and NaN,
// in no order that a branch predictor could learn.
//
//   make_bench_grid OUT.bin NX NY [smooth|random]
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

static long parse_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n <= 0) return -1;
  return n;
}

int main(int argc, char** argv) {
  const bool random = argc == 5 && std::strcmp(argv[4], "random") == 0;
  if (argc < 4 || argc > 5 || (argc == 5 && !random && std::strcmp(argv[4], "smooth") != 0)) {
    std::fprintf(stderr, "usage: make_bench_grid OUT.bin NX NY [smooth|random]\n");
    return 2;
  }
  const long nx = parse_count(argv[2]);
  const long ny = parse_count(argv[3]);
  if (nx <= 0 || ny <= 0 || nx > INT32_MAX / ny) {
    std::fprintf(stderr, "make_bench_grid: NX and NY must be positive and their product fit 32 bits\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937 gen(20240611u);
  std::uniform_int_distribution<uint32_t> patterns;
  std::normal_distribution<double> noise(0.0, 0.4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<unsigned char> row(static_cast<size_t>(nx) * 4);
  bool ok = true;
  long k = 0;
  for (long q = 0; q < ny && ok; ++q) {
    const double lat = (90.0 - 180.0 * static_cast<double>(q) / static_cast<double>(ny > 1 ? ny - 1 : 1)) * M_PI / 180.0;
    for (long c = 0; c < nx; ++c, ++k) {
      const double lon = 2.0 * M_PI * static_cast<double>(c) / static_cast<double>(nx);
      // Something like a temperature anomaly in degrees: negative and
      // positive, a few units to a few tens.
      double v = 25.0 * std::cos(lat) * std::sin(2.0 * lon) + 8.0 * std::sin(5.0 * lat + lon) + noise(gen);
      if (q % 10 == 3) v *= 1e-7;  // tiny values, as a rate in other units would give
      if (k % 9973 == 17) v = nan;
      const float fv = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &fv, sizeof bits);
      if (random) bits = static_cast<uint32_t>(patterns(gen));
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
