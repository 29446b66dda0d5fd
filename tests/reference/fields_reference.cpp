// Number fields of a data line: one e-conversion gives the digits, which are
// rounded, placed around the point, signed and padded to exactly w characters.
#include "reference/fields_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

namespace {

// Enough significant digits for any magnitude from 1e-100 to 1e100, so a
// fixed-point field can round the digit string itself.
constexpr int MAX_DIGITS = 25;

void fill(char* out, int n, char c) {
  for (int i = 0; i < n; ++i) out[i] = c;
}

}  // namespace

sign_t calculate_sign(bool negative) { return negative ? SIGN_MINUS : SIGN_NONE; }

void write_float(const field_desc& desc, float value, char* out) {
  if (std::isfinite(value)) {
    output_float(desc, static_cast<double>(value), out);
    return;
  }
  const int w = desc.w;
  if (w <= 2) {
    fill(out, w, '*');
    return;
  }
  fill(out, w, ' ');
  if (std::isnan(value)) {
    std::memcpy(out + w - 3, "NaN", 3);
    return;
  }
  // Unlike a finite value, an infinity shows its plus.
  const bool neg = std::signbit(value);
  if (w == 3) {
    if (neg)
      fill(out, 3, '*');
    else
      std::memcpy(out, "Inf", 3);
  } else if (w < 9) {
    std::memcpy(out + w - 3, "Inf", 3);
    out[w - 4] = neg ? '-' : '+';
  } else {
    std::memcpy(out + w - 8, "Infinity", 8);
    out[w - 9] = neg ? '-' : '+';
  }
}

void output_float(const field_desc& desc, double value, char* out) {
  const int w = desc.w;
  const int d = desc.d;
  const bool fixed = desc.kind == FIXED_POINT;

  // -0.0 is not below zero, so it gets no minus.
  sign_t sign = calculate_sign(value < 0);
  const double m = std::fabs(value);

  int ndigits = fixed ? MAX_DIGITS : (d > MAX_DIGITS ? MAX_DIGITS : d);

  // Sign, digit, point, up to 24 digits, e, exponent sign and up to three
  // digits: 33 bytes with the nul, which the 31 of the format does not bound.
  char buf[48] = {};
  std::snprintf(buf, sizeof buf, "%+-#31.*le", ndigits - 1, m);
  // The layout below reads the conversion's fixed places; a C library that
  // puts them elsewhere cannot serve as the reference.
  if (buf[2] != '.' || buf[ndigits + 2] != 'e') {
    std::fputs("fields reference: unexpected %e conversion\n", stderr);
    std::abort();
  }

  char digits[MAX_DIGITS];
  digits[0] = buf[1];
  std::memcpy(digits + 1, buf + 3, static_cast<size_t>(ndigits - 1));
  // atoi stops at the padding, so two and three exponent digits read alike.
  int e = m != 0.0 ? std::atoi(buf + ndigits + 3) + 1 : 0;

  int nbefore, nzero, nafter, nzero_real, edigits;
  char expchar = 0;
  if (fixed) {
    if (e >= 0) {
      nbefore = e;
      nzero = 0;
      nafter = d;
      nzero_real = -1;
    } else {
      nzero_real = -e;
      nzero = -e < d ? -e : d;
      nafter = d - nzero;
      nbefore = 0;
    }
    edigits = 0;
  } else {
    nbefore = 0;
    nzero = 0;
    nafter = d;
    nzero_real = -1;
    expchar = 'E';
    edigits = 4;
  }

  const int k = nbefore + nafter;
  if (k == 0) {
    // Below one unit of the last decimal; from half a unit it shows as one.
    if (nzero_real == d && digits[0] >= '5') {
      nzero = d - 1;
      nafter = 1;
      digits[0] = '1';
      ndigits = 1;
    } else {
      ndigits = 0;
    }
  } else if (k < ndigits) {
    const bool up = digits[k] >= '5';
    ndigits = k;
    if (up) {
      int i = k - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // All nines: 1 and zeros, one position more.
        digits[0] = '1';
        if (!fixed)
          ++e;
        else if (nzero > 0) {
          --nzero;
          ++nafter;
        } else {
          ++nbefore;
        }
      }
    }
  }

  char ebuf[16] = {};
  if (!fixed) {
    if (e >= -99 && e <= 99) {
      std::snprintf(ebuf, sizeof ebuf, "%+0*d", 3, e);
    } else if (e >= -999 && e <= 999) {
      expchar = 0;  // the third digit takes the letter's place
      std::snprintf(ebuf, sizeof ebuf, "%+0*d", 4, e);
    } else {
      edigits = -1;
    }
  }

  bool allzero = true;
  for (int i = 0; i < ndigits; ++i)
    if (digits[i] != '0') allzero = false;
  if (allzero) sign = SIGN_NONE;

  int nblanks = w - (nbefore + nzero + nafter + 1 + edigits);
  if (sign == SIGN_MINUS) --nblanks;
  if (nblanks < 0 || edigits == -1) {
    fill(out, w, '*');
    return;
  }

  // The 0 before the point is the first thing given up when room is short.
  bool leadzero = false;
  if (nbefore == 0 && nblanks > 0) {
    leadzero = true;
    --nblanks;
  }

  char* p = out;
  fill(p, nblanks, ' ');
  p += nblanks;
  if (sign == SIGN_MINUS) *p++ = '-';
  if (leadzero) *p++ = '0';
  int j = 0;
  for (int i = 0; i < nbefore; ++i) *p++ = j < ndigits ? digits[j++] : '0';
  *p++ = '.';
  fill(p, nzero, '0');
  p += nzero;
  for (int i = 0; i < nafter; ++i) *p++ = j < ndigits ? digits[j++] : '0';
  if (edigits > 0) {
    if (expchar != 0) *p++ = expchar;
    const int n = expchar != 0 ? edigits - 1 : edigits;
    std::memcpy(p, ebuf, static_cast<size_t>(n));
  }
}

}  // namespace reference
