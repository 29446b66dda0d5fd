// What the reader's three files share, and its tests may reach: the state
// of the read in progress, the standard-input buffer (reader_input.cpp), the
// failures of a read and the value text (reader.cpp, the grammar of list
// items) and the decimal conversion of the value text (reader_decimal.cpp).
// No other part of the tool includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reader {

inline constexpr int NO_CHAR = -1;

/// The kind of an item, and of the value saved for its repetitions; a null
/// value, or none yet, is VALUE_NULL.
enum value_kind { VALUE_NULL, VALUE_INTEGER, VALUE_REAL, VALUE_CHARACTER };

/// Between reads it is as initialized here.
struct read_state {
  int last_char = NO_CHAR;  // NO_CHAR or the pushed-back character
  bool at_eol = false;
  bool input_complete = false;
  bool comma_flag = false;
  bool first_item = false;
  int item_count = 0;
  int repeat_count = 0;
  value_kind saved_type = VALUE_NULL;
  int32_t saved_integer = 0;
  float saved_real = 0.0f;
  char* saved_string = nullptr;  // owned; may be null when saved_used is 0
  size_t saved_used = 0;
  char* value_text = nullptr;  // owned; grows by doubling, never shrinks within a read
  size_t value_used = 0;
  size_t value_size = 0;
};

/// The read in progress; its owner is the grammar.
extern read_state rs;

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

/// The put-back character, else the next byte of standard input; sets
/// rs.at_eol. At the end of input, or when the system refuses, the read fails.
int next_char();
/// Puts c back: the next next_char gives it again.
void unget_char(int c);
/// A put-back CR ends the read's line: it is dropped, and the LF that
/// usually follows it is skipped when the next read takes its first byte.
void drop_put_back_cr();
/// Forgets what the input buffer holds and what standard input is.
void forget_input();

/// The failures of a read: whatever the read holds is freed first.
[[noreturn]] void fail_end();
[[noreturn]] void fail_os(int err);
/// format names the item by number, as rs.item_count.
[[noreturn]] void fail_value(const char* format);
/// Appends c to the value text.
void push_char(int c);

/// Test hook: forgets what the input buffer holds and frees the read state.
void reset_for_tests();

/// The value text, digits only, as an integer; above limit the read fails
/// with overflow_message.
int32_t convert_integer(int32_t limit, const char* overflow_message);
/// The value text (an optional sign, digits with at most one point, and
/// possibly 'e', a sign and digits) as a float, through the nearest double.
float convert_real();

}  // namespace reader
