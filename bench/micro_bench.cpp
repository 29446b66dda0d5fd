// Micro-benchmarks of the data line: each field by the reference routine and
// by the fast one, and whole grids written through the file channel (with
// the write call replaced by a sink, so that only the assembly counts).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/system.h"
#include "conversion/fields.h"
#include "conversion/geometry.h"
#include "conversion/grid_walk.h"
#include "harness/scripted.h"
#include "reference/fields_reference.h"
#include "conversion/text_file.h"

namespace {

// Grid values like those of the whole-process benchmark: smooth, noisy,
// signed, a band of tiny ones and a few NaN.
std::vector<float> grid_values(size_t n) {
  std::mt19937 gen(42u);
  std::normal_distribution<double> noise(0.0, 0.4);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.001;
    double x = 25.0 * std::sin(t) * std::cos(0.3 * t) + 8.0 * std::sin(7.0 * t) + noise(gen);
    if (i % 10 == 3) x *= 1e-7;
    if (i % 9973 == 17) x = std::numeric_limits<double>::quiet_NaN();
    v[i] = static_cast<float>(x);
  }
  return v;
}

// Longitudes and latitudes of a global grid.
std::vector<float> coordinates(float start, size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = geometry::node_x(start, static_cast<int64_t>(i));
  return v;
}

template <typename Write>
void run_field(benchmark::State& state, const std::vector<float>& values, Write write) {
  char out[16];
  size_t i = 0;
  for (auto _ : state) {
    write(values[i], out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

const std::vector<float>& values() {
  static const std::vector<float> v = grid_values(1 << 16);
  return v;
}
// Uniform random bit patterns: every exponent, both signs, subnormals, NaN
// and infinities, in no order a branch predictor can learn.
const std::vector<float>& random_patterns() {
  static const std::vector<float> v = [] {
    std::mt19937 gen(7u);
    std::vector<float> r(1 << 16);
    for (float& f : r) f = std::bit_cast<float>(static_cast<uint32_t>(gen()));
    return r;
  }();
  return v;
}
const std::vector<float>& longitudes() {
  static const std::vector<float> v = coordinates(-180.0f, 3601);
  return v;
}
const std::vector<float>& latitudes() {
  static const std::vector<float> v = coordinates(-90.0f, 1801);
  return v;
}

// What the harness costs a call: an out-of-line routine that only stores
// 11 bytes, called as the fields are. No field can measure below it.
[[gnu::noinline]] void write_nothing(float, char* out) { std::memcpy(out, "0.00000E+00", 11); }
void BM_call_floor(benchmark::State& s) { run_field(s, values(), write_nothing); }

void BM_e11_5_reference(benchmark::State& s) {
  run_field(s, values(), [](float v, char* o) { reference::write_float(reference::E11_5, v, o); });
}
void BM_e11_5_fast(benchmark::State& s) { run_field(s, values(), fields::write_e11_5); }
void BM_e11_5_reference_random(benchmark::State& s) {
  run_field(s, random_patterns(), [](float v, char* o) { reference::write_float(reference::E11_5, v, o); });
}
void BM_e11_5_fast_random(benchmark::State& s) { run_field(s, random_patterns(), fields::write_e11_5); }
void BM_f9_2_reference(benchmark::State& s) {
  run_field(s, longitudes(), [](float v, char* o) { reference::write_float(reference::F9_2, v, o); });
}
void BM_f9_2_fast(benchmark::State& s) { run_field(s, longitudes(), fields::write_f9_2); }
void BM_f8_2_reference(benchmark::State& s) {
  run_field(s, latitudes(), [](float v, char* o) { reference::write_float(reference::F8_2, v, o); });
}
void BM_f8_2_fast(benchmark::State& s) { run_field(s, latitudes(), fields::write_f8_2); }

ssize_t sink(int, const void*, size_t count) { return static_cast<ssize_t>(count); }

// The file channel on /dev/null's descriptor, every hand-over taken by the sink.
void open_sink_channel() {
  harness::fresh_run();
  platform::sys.write = sink;
  char name[72];
  char infile[72];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "/dev/null", 9);
  std::memset(infile, ' ', sizeof infile);
  text_file::open(name, sizeof name);
  text_file::claim(infile);
  text_file::write_header(infile);
}

void close_sink_channel() {
  int status = 0;
  text_file::close_at_end(status);
  harness::fresh_run();
}

// Grids through the channel into /dev/null's descriptor, every hand-over
// taken by the sink: the x fields, a y field per row, the lines built in
// place and, at each block's end, the one line that goes in pieces. Rows of
// the global grid's 3601 columns, whose x fields are formatted once a grid,
// and rows wider than a block of columns, whose x fields are formatted again
// for every row.
void run_grid(benchmark::State& state, int64_t columns, int64_t rows) {
  open_sink_channel();
  const geometry::grid_shape shape = {columns, rows, columns * rows};
  const std::vector<float> z = grid_values(static_cast<size_t>(shape.npts));
  for (auto _ : state) grid_walk::write_grid(shape, -180.0f, 90.0f, z.data());
  state.SetItemsProcessed(state.iterations() * shape.npts);
  state.SetBytesProcessed(state.iterations() * shape.npts * 32);
  close_sink_channel();
}
void BM_grid_in_channel(benchmark::State& s) { run_grid(s, 3601, 50); }
void BM_wide_grid_in_channel(benchmark::State& s) { run_grid(s, 20000, 10); }

// The same line built as before: the reference value field, then the six
// pieces copied one by one with a room check each.
void BM_line_reference_pieces(benchmark::State& state) {
  static char buf[8192];
  size_t used = 0;
  auto put = [&](const char* text, size_t len) {
    if (sizeof buf - used < len) {
      benchmark::DoNotOptimize(sink(0, buf, used));
      used = 0;
    }
    std::memcpy(buf + used, text, len);
    used += len;
  };
  const std::vector<float>& v = values();
  size_t i = 0;
  for (auto _ : state) {
    char field[11];
    reference::write_float(reference::E11_5, v[i], field);
    put("  -180.00", 9);
    put(" ", 1);
    put("   90.00", 8);
    put(" ", 1);
    put(field, 11);
    put("\r\n", 2);
    benchmark::ClobberMemory();
    if (++i == v.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 32);
}

}  // namespace

BENCHMARK(BM_call_floor);
BENCHMARK(BM_e11_5_reference);
BENCHMARK(BM_e11_5_fast);
BENCHMARK(BM_e11_5_reference_random);
BENCHMARK(BM_e11_5_fast_random);
BENCHMARK(BM_f9_2_reference);
BENCHMARK(BM_f9_2_fast);
BENCHMARK(BM_f8_2_reference);
BENCHMARK(BM_f8_2_fast);
BENCHMARK(BM_line_reference_pieces);
BENCHMARK(BM_grid_in_channel);
BENCHMARK(BM_wide_grid_in_channel);

BENCHMARK_MAIN();
