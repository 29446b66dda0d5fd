// The grid's values are little-endian whatever the host: the run takes the
// bytes the binary stream routines hand over as they lie and puts each value
// into the host's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "conversion/byte_order.h"

namespace {

// No pattern reads the same in both byte orders, so a swap done twice or not
// at all shows, and so does a byte put in another's place.
TEST(ByteOrder, GridValuesAreLittleEndianWhateverTheHost) {
  const uint32_t patterns[] = {0x3F800000u, 0xFFC00001u, 0x00000001u, 0x12345678u, 0x80FF7F01u};
  std::string file;
  for (uint32_t p : patterns)
    for (int j = 0; j < 4; ++j) file += static_cast<char>(p >> (8 * j));
  float values[5];
  std::memcpy(values, file.data(), sizeof values);
  byte_order::floats_from_little_endian(values, 5);
  for (size_t i = 0; i < 5; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    EXPECT_EQ(bits, patterns[i]) << i;
  }
}

}  // namespace
