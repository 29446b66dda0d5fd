// Fuzzes the number fields of a data line. Each 4 bytes of the input are
// the bits of one float (little-endian); it and its two neighbouring bit
// patterns go through:
//   - the reference routine, for f9.2, f8.2 and e11.5: exactly w characters,
//     nothing written outside them, and the characters of the exact value
//     rounded as the data line wants (fixed point: 2 decimals, halves away
//     from zero; exponent: 5 digits, ties to even), from the exact decimal
//     expansion of the value (tests/decimal_oracle.h);
//   - the fast routines, which must give the reference's characters;
//   - the reference routine with a few other widths: exactly w characters.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/fields.h"
#include "reference/fields_reference.h"
#include "harness.h"
#include "tests/decimal_oracle.h"

namespace {

constexpr char GUARD = '\x7f';
constexpr int MARGIN = 8;

// Writes one field into the middle of a guarded buffer and checks that
// exactly its w characters were written.
template <typename F>
std::string guarded(int w, uint32_t bits, F write) {
  char buf[MARGIN + 64 + MARGIN];
  std::memset(buf, GUARD, sizeof buf);
  write(buf + MARGIN);
  for (int i = 0; i < MARGIN; ++i) {
    if (buf[i] != GUARD || buf[MARGIN + w + i] != GUARD) {
      char what[64];
      std::snprintf(what, sizeof what, "bits %08x, width %d", bits, w);
      harness::fail("a field wrote outside its width", what);
    }
  }
  std::string s(buf + MARGIN, static_cast<size_t>(w));
  if (s.find(GUARD) != std::string::npos) {
    char what[64];
    std::snprintf(what, sizeof what, "bits %08x, width %d", bits, w);
    harness::fail("a field left a position unwritten", what);
  }
  return s;
}

void check_value(uint32_t bits) {
  const float v = std::bit_cast<float>(bits);
  struct row {
    reference::field_desc desc;
    void (*fast)(float, char*);
    std::string expected;
  } const rows[] = {
      {reference::F9_2, fields::write_f9_2, decimal_oracle::fixed(v, 9)},
      {reference::F8_2, fields::write_f8_2, decimal_oracle::fixed(v, 8)},
      {reference::E11_5, fields::write_e11_5, decimal_oracle::exponent(v)},
  };
  for (const row& r : rows) {
    const std::string ref = guarded(r.desc.w, bits, [&](char* out) { reference::write_float(r.desc, v, out); });
    const std::string fast = guarded(r.desc.w, bits, [&](char* out) { r.fast(v, out); });
    char what[160];
    if (ref != r.expected) {
      std::snprintf(what, sizeof what, "bits %08x (%.9g), width %d: gives \"%s\", wanted \"%s\"", bits,
                    static_cast<double>(v), r.desc.w, ref.c_str(), r.expected.c_str());
      harness::fail("the reference field is not the rounded value", what);
    }
    if (fast != ref) {
      std::snprintf(what, sizeof what, "bits %08x (%.9g), width %d: fast \"%s\", reference \"%s\"", bits,
                    static_cast<double>(v), r.desc.w, fast.c_str(), ref.c_str());
      harness::fail("the fast field differs from the reference", what);
    }
  }

  const reference::field_desc others[] = {{reference::FIXED_POINT, 1, 1}, {reference::FIXED_POINT, 3, 1},
                                       {reference::EXPONENT, 6, 2},    {reference::FIXED_POINT, 50, 12},
                                       {reference::EXPONENT, 40, 30},  {reference::EXPONENT, 3, 1}};
  for (const reference::field_desc& d : others) {
    guarded(d.w, bits, [&](char* out) { reference::write_float(d, v, out); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(data[i + static_cast<size_t>(b)]) << (8 * b);
    check_value(bits);
    check_value(bits + 1);
    check_value(bits - 1);
  }
  return 0;
}
