// The data line's number fields worked out from the exact decimal expansion
// of the value, as a check on both the reference routine and the fast one.
// Every float is a dyadic fraction with at most 149 decimals, so printing it
// with 160 decimals (or 200 significant digits) shows it exactly; the
// rounding is done here on those digits, sharing nothing with either
// routine. Slow (about a microsecond a field): for tests, fuzzers and the
// exhaustive sweep only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace decimal_oracle {

// Right-justified in w characters, or w asterisks when it does not fit.
inline std::string right(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

inline std::string not_finite(float v, int w) {
  if (std::isnan(v)) return right("NaN", w);
  const char sign = std::signbit(v) ? '-' : '+';
  return right(std::string(1, sign) + (w >= 9 ? "Infinity" : "Inf"), w);
}

// Adds one to a string of decimal digits; true when it grew a digit.
inline bool increment(std::string& digits) {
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

/// The fixed-point field of width w with 2 decimals: the exact value rounded
/// to 2 decimals with halves away from zero, no minus on a value shown as
/// zero, w asterisks when it does not fit.
inline std::string fixed(float v, int w) {
  if (!std::isfinite(v)) return not_finite(v, w);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.160f", std::fabs(static_cast<double>(v)));
  const std::string exact = buf;
  const size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, 2);
  if (exact[point + 3] >= '5') increment(digits);
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string whole = digits.substr(0, digits.size() - 2);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole.assign(1, '0');
  std::string text = std::signbit(v) && !zero ? "-" : "";
  text.append(whole).append(".").append(digits, digits.size() - 2, 2);
  return right(text, w);
}

/// The exponent field of width 11 with 5 digits: the exact value rounded to
/// 5 significant digits, ties to even, as 0.ddddd or -.ddddd and E, the sign
/// and two exponent digits.
inline std::string exponent(float v) {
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
  const int versus_half = rest[0] > '5'                                          ? 1
                          : rest[0] < '5'                                        ? -1
                          : rest.find_first_not_of('0', 1) != std::string::npos ? 1
                                                                                 : 0;
  if (versus_half > 0 || (versus_half == 0 && (digits[4] - '0') % 2 == 1)) {
    if (increment(digits)) {
      digits.pop_back();
      ++e;
    }
  }
  char exp_part[16];
  std::snprintf(exp_part, sizeof exp_part, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
  std::string text = std::signbit(v) ? "-." : "0.";
  return text.append(digits).append(exp_part);
}

}  // namespace decimal_oracle
