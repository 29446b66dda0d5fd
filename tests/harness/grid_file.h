// Binary grid files as the tool reads them: little-endian floats whatever
// the host, so that a table of values means the same file everywhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

inline std::string little_endian(const float* values, size_t n) {
  std::string bytes(4 * n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    for (size_t j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<char>(bits >> (8 * j));
  }
  return bytes;
}

inline std::string little_endian(const std::vector<float>& values) { return little_endian(values.data(), values.size()); }

/// The value whose four little-endian bytes start at bytes[at].
inline float little_endian_at(const std::string& bytes, size_t at) {
  uint32_t bits = 0;
  for (size_t j = 0; j < 4; ++j) bits |= uint32_t{static_cast<unsigned char>(bytes[at + j])} << (8 * j);
  return std::bit_cast<float>(bits);
}

}  // namespace harness
