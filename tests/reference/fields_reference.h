// The slow reference for the data line's number fields: fixed-point (fw.d)
// and exponent (ew.d) fields laid out step by step around a printf
// e-conversion. The tool runs conversion/fields.h; tests, fuzzers, the
// benchmarks and the exhaustive sweep check it against this. It is not part
// of the tool.
#pragma once

namespace reference {

enum field_kind { FIXED_POINT, EXPONENT };

/// Kind, width w (at least 1) and decimals d (at least 1) of one field.
struct field_desc {
  field_kind kind;
  int w;
  int d;
};

inline constexpr field_desc F9_2{FIXED_POINT, 9, 2};   ///< longitude
inline constexpr field_desc F8_2{FIXED_POINT, 8, 2};   ///< latitude
inline constexpr field_desc E11_5{EXPONENT, 11, 5};    ///< grid value

/// The sign of a finite value's field; a positive value never shows a plus.
enum sign_t { SIGN_NONE, SIGN_MINUS };

/// Minus when negative is set, none otherwise.
sign_t calculate_sign(bool negative);

/// Reference routine: writes exactly desc.w characters for value to out.
/// NaN and infinities get their fixed texts; finite values go to output_float.
void write_float(const field_desc& desc, float value, char* out);

/// Reference layout of a finite value, digits from the printf e-conversion.
void output_float(const field_desc& desc, double value, char* out);

}  // namespace reference
