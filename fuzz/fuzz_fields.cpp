// Fuzzes the number fields of a data line. Each 4 bytes of the input are
// the bits of one float (little-endian); it and its two neighbouring bit
// patterns go through:
//   - the reference routine, for f9.2, f8.2 and e11.5: exactly w characters,
//     nothing written outside them, and the characters of the exact value
//     rounded as the data line wants (fixed point: 2 decimals, halves away
//     from zero; exponent: 5 digits, ties to even), computed here from the
//     exact decimal expansion of the value;
//   - the fast routines, which must give the reference's characters;
//   - the reference routine with a few other widths: exactly w characters.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/fields.h"
#include "conversion/fields_reference.h"
#include "harness.h"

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

std::string right(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

std::string not_finite(float v, int w) {
  if (std::isnan(v)) return right("NaN", w);
  const char sign = std::signbit(v) ? '-' : '+';
  return right(std::string(1, sign) + (w >= 9 ? "Infinity" : "Inf"), w);
}

// Adds one to a string of decimal digits; true when it grew a digit.
bool increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// fw.2 from the exact decimal expansion (every float has one of at most 149
// decimals), rounded to 2 decimals with halves away from zero.
std::string expected_fixed(float v, int w) {
  if (!std::isfinite(v)) return not_finite(v, w);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.160f", std::fabs(static_cast<double>(v)));
  const std::string exact = buf;
  const size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, 2);
  if (exact[point + 3] >= '5') increment(digits);
  const size_t first = digits.find_first_not_of('0');
  const bool zero = first == std::string::npos;
  std::string whole = digits.substr(0, digits.size() - 2);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  const std::string text = (std::signbit(v) && !zero ? "-" : "") + whole + "." + digits.substr(digits.size() - 2);
  return right(text, w);
}

// e11.5 from the exact decimal expansion, rounded to 5 digits, ties to even.
std::string expected_exponent(float v) {
  if (!std::isfinite(v)) return not_finite(v, 11);
  if (v == 0.0f) return "0.00000E+00";
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.200e", std::fabs(static_cast<double>(v)));
  const std::string exact = buf;
  const size_t e_at = exact.find('e');
  const std::string all = exact.substr(0, 1) + exact.substr(2, e_at - 2);
  int e = std::atoi(exact.c_str() + e_at + 1) + 1;
  std::string digits = all.substr(0, 5);
  const std::string rest = all.substr(5);
  const int versus_half = rest[0] > '5' ? 1
                          : rest[0] < '5' ? -1
                          : rest.find_first_not_of('0', 1) != std::string::npos ? 1
                                                                                 : 0;
  if (versus_half > 0 || (versus_half == 0 && (digits[4] - '0') % 2 == 1)) {
    if (increment(digits)) {
      digits.pop_back();
      ++e;
    }
  }
  char exp_part[8];
  std::snprintf(exp_part, sizeof exp_part, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
  return (std::signbit(v) ? "-." : "0.") + digits + exp_part;
}

void check_value(uint32_t bits) {
  const float v = std::bit_cast<float>(bits);
  struct row {
    fields::field_desc desc;
    void (*fast)(float, char*);
    std::string expected;
  } const rows[] = {
      {fields::F9_2, fields::write_f9_2, expected_fixed(v, 9)},
      {fields::F8_2, fields::write_f8_2, expected_fixed(v, 8)},
      {fields::E11_5, fields::write_e11_5, expected_exponent(v)},
  };
  for (const row& r : rows) {
    const std::string ref = guarded(r.desc.w, bits, [&](char* out) { fields::write_float(r.desc, v, out); });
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

  const fields::field_desc others[] = {{fields::FIXED_POINT, 1, 1}, {fields::FIXED_POINT, 3, 1},
                                       {fields::EXPONENT, 6, 2},    {fields::FIXED_POINT, 50, 12},
                                       {fields::EXPONENT, 40, 30},  {fields::EXPONENT, 3, 1}};
  for (const fields::field_desc& d : others) {
    guarded(d.w, bits, [&](char* out) { fields::write_float(d, v, out); });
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
