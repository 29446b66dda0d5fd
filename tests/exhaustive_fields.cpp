// Runs every one of the 2^32 float bit patterns through the fast fields and
// through the reference routine, on all cores, and stops at the first
// difference with its bits and both texts. Run by hand (it takes minutes):
//
//   exhaustive_fields [e11.5] [f9.2] [f8.2] [--from BITS] [--to BITS] [--threads N]
//
// With no field named, all three are checked one after the other; the run
// ends at the first field that differs. --from and --to (inclusive,
// hexadecimal or decimal) narrow the patterns. Exit status 0 when no field
// differs, 1 at a difference, 2 for a bad command line.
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
#include "conversion/fields_reference.h"

namespace {

struct field_check {
  const char* name;
  fields::field_desc desc;
  void (*fast)(float, char*);
};

const field_check CHECKS[] = {
    {"e11.5", fields::E11_5, fields::write_e11_5},
    {"f9.2", fields::F9_2, fields::write_f9_2},
    {"f8.2", fields::F8_2, fields::write_f8_2},
};

constexpr uint64_t CHUNK = uint64_t{1} << 16;

struct difference {
  bool found = false;
  uint32_t bits = 0;
  std::string reference;
  std::string fast;
};

// Checks [from, to] for one field; returns the lowest difference that any
// thread met before they all stopped.
difference check_field(const field_check& c, uint64_t from, uint64_t to, unsigned threads) {
  std::atomic<uint64_t> next{from};
  std::atomic<bool> stop{false};
  std::mutex lock;
  difference first;

  auto work = [&] {
    char ref[64];
    char fast[64];
    while (!stop.load(std::memory_order_relaxed)) {
      const uint64_t begin = next.fetch_add(CHUNK);
      if (begin > to) return;
      const uint64_t end = begin + CHUNK - 1 < to ? begin + CHUNK - 1 : to;
      for (uint64_t b = begin; b <= end; ++b) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(b));
        fields::write_float(c.desc, v, ref);
        c.fast(v, fast);
        if (std::memcmp(ref, fast, static_cast<size_t>(c.desc.w)) != 0) {
          std::lock_guard<std::mutex> g(lock);
          if (!first.found || b < first.bits) {
            first.found = true;
            first.bits = static_cast<uint32_t>(b);
            first.reference.assign(ref, static_cast<size_t>(c.desc.w));
            first.fast.assign(fast, static_cast<size_t>(c.desc.w));
          }
          stop.store(true);
          return;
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
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--from" || a == "--to" || a == "--threads") && i + 1 < argc) {
      uint64_t v = 0;
      if (!parse_bits(argv[++i], v)) return usage();
      if (a == "--from") from = v;
      else if (a == "--to") to = v;
      else threads = v == 0 ? 1u : static_cast<unsigned>(v);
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

  std::printf("patterns 0x%08" PRIx64 " to 0x%08" PRIx64 " (%" PRIu64 "), %u threads\n", from, to,
              to - from + 1, threads);
  std::fflush(stdout);
  for (const field_check* c : chosen) {
    const auto t0 = std::chrono::steady_clock::now();
    const difference d = check_field(*c, from, to, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (d.found) {
      std::printf("%-6s DIFFERENCE at bits 0x%08" PRIx32 " (%.9g): reference \"%s\" fast \"%s\" (%.1f s)\n",
                  c->name, d.bits, static_cast<double>(std::bit_cast<float>(d.bits)), d.reference.c_str(),
                  d.fast.c_str(), seconds);
      return 1;
    }
    std::printf("%-6s no difference over %" PRIu64 " patterns (%.1f s)\n", c->name, to - from + 1, seconds);
    std::fflush(stdout);
  }
  return 0;
}
