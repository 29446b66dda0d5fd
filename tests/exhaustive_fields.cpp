// Runs every one of the 2^32 float bit patterns through the fast fields and
// through the reference routine, on all cores, and the patterns of a range
// also through the exact decimal expansion (tests/decimal_oracle.h), which
// costs about a microsecond a field. Stops at the first difference with its
// bits and the texts. Built with QUELMORN_EXHAUSTIVE and run by hand or by
// `ctest -L exhaustive` (minutes to an hour):
//
//   exhaustive_fields [e11.5] [f9.2] [f8.2] [--from BITS] [--to BITS] [--threads N]
//
// With no field named, all three are checked one after the other; the run
// ends at the first field that differs. --from and --to (inclusive,
// hexadecimal or decimal) give the range checked against the expansion;
// with neither, no pattern is. Exit status 0 when nothing differs, 1 at a
// difference, 2 for a bad command line.
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion/fields.h"
#include "reference/fields_reference.h"
#include "decimal_oracle.h"

namespace {

std::string oracle_e11_5(float v) { return decimal_oracle::exponent(v); }
std::string oracle_f9_2(float v) { return decimal_oracle::fixed(v, 9); }
std::string oracle_f8_2(float v) { return decimal_oracle::fixed(v, 8); }

struct field_check {
  const char* name;
  reference::field_desc desc;
  void (*fast)(float, char*);
  std::string (*oracle)(float);
};

const field_check CHECKS[] = {
    {"e11.5", reference::E11_5, fields::write_e11_5, oracle_e11_5},
    {"f9.2", reference::F9_2, fields::write_f9_2, oracle_f9_2},
    {"f8.2", reference::F8_2, fields::write_f8_2, oracle_f8_2},
};

constexpr uint64_t ALL_PATTERNS = uint64_t{1} << 32;
constexpr uint64_t CHUNK = uint64_t{1} << 16;

struct difference {
  bool found = false;
  uint32_t bits = 0;
  const char* against = "";  // "reference" or "expansion"
  std::string expected;
  std::string fast;
};

struct range {
  uint64_t from;
  uint64_t to;  // inclusive; from > to: empty
  bool holds(uint64_t b) const { return b >= from && b <= to; }
  uint64_t size() const { return from > to ? 0 : to - from + 1; }
};

// Checks every pattern for one field against the reference, and those in
// expansion against the exact expansion too; returns the lowest difference
// that any thread met before they all stopped.
difference check_field(const field_check& c, range expansion, unsigned threads) {
  std::atomic<uint64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  difference first;
  const size_t w = static_cast<size_t>(c.desc.w);

  auto record = [&](uint64_t b, const char* against, const std::string& expected, const char* fast) {
    std::lock_guard<std::mutex> g(lock);
    if (!first.found || b < first.bits) {
      first.found = true;
      first.bits = static_cast<uint32_t>(b);
      first.against = against;
      first.expected = expected;
      first.fast.assign(fast, w);
    }
    stop.store(true);
  };

  auto work = [&] {
    char ref[64];
    char fast[64];
    while (!stop.load(std::memory_order_relaxed)) {
      const uint64_t begin = next.fetch_add(CHUNK);
      if (begin >= ALL_PATTERNS) return;
      for (uint64_t b = begin; b < begin + CHUNK; ++b) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(b));
        reference::write_float(c.desc, v, ref);
        c.fast(v, fast);
        if (std::memcmp(ref, fast, w) != 0) {
          record(b, "reference", std::string(ref, w), fast);
          return;
        }
        if (expansion.holds(b)) {
          const std::string expected = c.oracle(v);
          if (expected.size() != w || std::memcmp(expected.data(), fast, w) != 0) {
            record(b, "expansion", expected, fast);
            return;
          }
        }
      }
    }
  };

  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return first;
}

bool parse_bits(const char* text, uint64_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (end == text || *end != '\0' || v > UINT32_MAX) return false;
  out = v;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: exhaustive_fields [e11.5] [f9.2] [f8.2] [--from BITS] [--to BITS] [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const field_check*> chosen;
  uint64_t from = 0;
  uint64_t to = UINT32_MAX;
  bool range_given = false;
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--from" || a == "--to" || a == "--threads") && i + 1 < argc) {
      uint64_t v = 0;
      if (!parse_bits(argv[++i], v)) return usage();
      if (a == "--threads") {
        threads = v == 0 ? 1u : static_cast<unsigned>(v);
        continue;
      }
      range_given = true;
      (a == "--from" ? from : to) = v;
      continue;
    }
    const field_check* c = nullptr;
    for (const field_check& f : CHECKS)
      if (a == f.name) c = &f;
    if (c == nullptr) return usage();
    chosen.push_back(c);
  }
  if (from > to) return usage();
  if (chosen.empty())
    for (const field_check& f : CHECKS) chosen.push_back(&f);
  const range expansion = range_given ? range{from, to} : range{1, 0};

  std::printf("all %" PRIu64 " patterns against the reference; ", ALL_PATTERNS);
  if (expansion.size() == 0)
    std::printf("none against the exact expansion");
  else
    std::printf("0x%08" PRIx64 " to 0x%08" PRIx64 " (%" PRIu64 ") against the exact expansion", expansion.from,
                expansion.to, expansion.size());
  std::printf("; %u threads\n", threads);
  std::fflush(stdout);
  for (const field_check* c : chosen) {
    const auto t0 = std::chrono::steady_clock::now();
    const difference d = check_field(*c, expansion, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (d.found) {
      std::printf("%-6s DIFFERENCE at bits 0x%08" PRIx32 " (%.9g): %s \"%s\" fast \"%s\" (%.1f s)\n", c->name, d.bits,
                  static_cast<double>(std::bit_cast<float>(d.bits)), d.against, d.expected.c_str(), d.fast.c_str(),
                  seconds);
      return 1;
    }
    std::printf("%-6s no difference: %" PRIu64 " against the reference, %" PRIu64 " against the expansion (%.1f s)\n",
                c->name, ALL_PATTERNS, expansion.size(), seconds);
    std::fflush(stdout);
  }
  return 0;
}
