// The grid file's values are little-endian whatever the host. The binary
// stream routines move bytes as they lie, so the run turns what it read into
// the host's floats here.
#pragma once

#include <cstddef>

namespace byte_order {

/// Each of the n values, read as the file's four bytes, becomes the float
/// those bytes stand for in little-endian order: nothing to do on a
/// little-endian host, each value's bytes reversed on a big-endian one.
void floats_from_little_endian(float* values, size_t n);

}  // namespace byte_order
