// The three number fields of a data line, each a fixed number of characters
// written to out (no terminator), from exact integer arithmetic on the
// float's bits rather than a printf conversion per value.
//
// A NaN gives "NaN" and an infinity "+Infinity" or "-Infinity" ("+Inf" or
// "-Inf" in fewer than 9 characters), at the right of blanks.
#pragma once

#include <cstdint>

namespace fields {

/// The value field, 11 characters: the value rounded to five significant
/// digits, ties to even, as "0." and the five digits ("-." when negative),
/// "E", the exponent's sign and two digits: 0.12346E+03 for 123.456. Zero,
/// of either sign, is 0.00000E+00.
void write_e11_5(float value, char* out);
/// The longitude field, 9 characters: the value rounded to hundredths,
/// halves away from zero, with at least one digit before the point, a minus
/// when negative unless it shows as zero, and blanks in front; asterisks
/// throughout when it does not fit.
void write_f9_2(float value, char* out);
/// The latitude field, 8 characters, laid out as the longitude field.
void write_f8_2(float value, char* out);

}  // namespace fields
