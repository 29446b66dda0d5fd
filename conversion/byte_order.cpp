#include "conversion/byte_order.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "conversion/float_bits.h"

namespace byte_order {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host whose words are neither little- nor big-endian");

void floats_from_little_endian(float* values, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    (void)values;
    (void)n;
  } else {
    // Plain shifts, which the compiler turns into one reversing load or
    // instruction: no intrinsic needed.
    for (size_t i = 0; i < n; ++i) {
      unsigned char b[4];
      std::memcpy(b, &values[i], 4);
      const uint32_t bits = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
      values[i] = float_bits::from_bits(bits);
    }
  }
}

}  // namespace byte_order
