// A decimal in the C locale's form as the nearest double, the same on every
// C++ library: std::from_chars where the library has it for double, the C
// library's strtod where it does not (libc++ before 17, as on macOS), each
// given only the forms both read alike.
#pragma once

#include <string_view>

namespace from_raster {

/// Reads the whole of text, an optional minus, digits with at most one
/// point, and an optional exponent (e or E, an optional sign, digits), as
/// the nearest double; false for any other text and for a decimal whose
/// nearest double is out of range.
bool read_double(std::string_view text, double& out);

}  // namespace from_raster
