#include "from_raster/decimal.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

// Set by the build, as for the tool's reader: 1 where std::from_chars reads
// a double.
#ifndef QUELMORN_FROM_CHARS_DOUBLE
#define QUELMORN_FROM_CHARS_DOUBLE 1
#endif

namespace from_raster {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Is text a decimal of the form read_double takes? strtod would read more
// (blanks before, a plus, hexadecimal, inf and nan), from_chars some of it.
bool decimal_form(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !digit(text[i])) return false;
    while (i < text.size() && digit(text[i])) ++i;
  }
  return i == text.size();
}

}  // namespace

bool read_double(std::string_view text, double& out) {
  if (!decimal_form(text)) return false;
#if QUELMORN_FROM_CHARS_DOUBLE
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
  return err == std::errc{} && end == text.data() + text.size();
#else
  // The program never calls setlocale, so the point is the C locale's.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return false;
  out = d;
  return true;
#endif
}

}  // namespace from_raster
