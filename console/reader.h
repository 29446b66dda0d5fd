// The free-form reader: answers from standard input filling a fixed list of
// real, integer or text items. Failures end the run with a report for the
// current statement; nothing is returned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reader {

/// Begins a free-form read: the read state is cleared.
void begin_read();

/// Reads the next item of the current read into its destination. A null
/// value, and every item after a slash, leaves the destination as it was.
void read_real_item(float* dest);
void read_integer_item(int32_t* dest);
void read_character_item(char* dest, size_t len);

/// Ends the read: discards the rest of the line unless a line end was taken.
void finish_list_read();

}  // namespace reader
