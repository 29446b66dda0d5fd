// The grammar of list items: values and their separators, null values,
// repeat counts, slashes, the items a read fills, and what a failed read
// reports. The bytes come from the input buffer (reader_input.cpp); the
// value text a real or an integer leaves is converted in reader_decimal.cpp.
#include "console/reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/reader_internal.h"
#include "console/stop.h"

namespace reader {

static constexpr size_t VALUE_TEXT_START = 300;
static constexpr int32_t REPEAT_LIMIT = 200000000;
static constexpr int32_t INTEGER_LIMIT = 2147483647;

static const char BAD_REAL[] = "Bad real number in item %d of list input";
static const char BAD_INTEGER[] = "Bad integer for item %d in list input";
static const char INTEGER_OVERFLOW[] = "Integer overflow while reading item %d";
static const char ZERO_REPEAT[] = "Zero repeat count in item %d of list input";
static const char REPEAT_OVERFLOW[] = "Repeat count overflow in item %d of list input";
static const char BAD_STRING[] = "Invalid string input in item %d";

read_state rs;

static char message[96];

static bool is_separator(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\r' || c == '\n';
}
static bool is_sign(int c) { return c == '+' || c == '-'; }
static bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }
static bool is_quote(int c) { return c == '\'' || c == '"'; }

static void free_saved() {
  std::free(rs.saved_string);
  rs.saved_string = nullptr;
  rs.saved_used = 0;
  rs.saved_type = VALUE_NULL;
}

static void free_value_text() {
  std::free(rs.value_text);
  rs.value_text = nullptr;
  rs.value_used = 0;
  rs.value_size = 0;
}

// Everything a read holds is dropped before the run ends with a failure.
static void discard_values() {
  free_saved();
  free_value_text();
}

[[noreturn]] void fail_end() {
  discard_values();
  stop::runtime_error(stop::ERROR_END);
}

[[noreturn]] void fail_os(int err) {
  discard_values();
  stop::runtime_error(stop::ERROR_OS, err);
}

[[noreturn]] void fail_value(const char* format) {
  discard_values();
  std::snprintf(message, sizeof message, format, rs.item_count);
  stop::read_value_error(message);
}

static int eat_spaces() {
  int c;
  do c = next_char();
  while (c == ' ' || c == '\t');
  unget_char(c);
  return c;
}

static void eat_line() {
  while (next_char() != '\n') {
  }
}

static void eat_separator() {
  eat_spaces();
  rs.comma_flag = false;
  int c = next_char();
  switch (c) {
    case ',':
      rs.comma_flag = true;
      eat_spaces();
      break;
    case '/':
      rs.input_complete = true;
      break;
    case '\n':
      rs.at_eol = true;
      break;
    case '\r':
      c = next_char();
      if (c == '\n')
        rs.at_eol = true;
      else
        unget_char(c);
      break;
    default:
      unget_char(c);
      break;
  }
}

// After a line end the next value may stand on a later line; blank lines
// between are passed over and never make a null value.
static void finish_separator() {
  for (;;) {
    eat_spaces();
    int c = next_char();
    switch (c) {
      case '\n':
      case '\r':
        continue;
      case ',':
        if (rs.comma_flag) {
          // The separator before the line end held a comma already: this
          // one opens a null value.
          unget_char(c);
          return;
        }
        c = eat_spaces();
        if (c == '\n' || c == '\r') continue;
        return;
      case '/':
        rs.input_complete = true;
        eat_line();
        return;
      default:
        unget_char(c);
        return;
    }
  }
}

void push_char(int c) {
  if (rs.value_used == rs.value_size) {
    // Doubled, the size would wrap.
    if (rs.value_size > SIZE_MAX / 2) stop::out_of_memory(ENOMEM);
    const size_t size = rs.value_size == 0 ? VALUE_TEXT_START : rs.value_size * 2;
    void* grown = std::realloc(rs.value_text, size);
    if (grown == nullptr) stop::out_of_memory(errno);
    rs.value_text = static_cast<char*>(grown);
    rs.value_size = size;
  }
  rs.value_text[rs.value_used++] = static_cast<char>(c);
}

// The digits in the value text are a repeat count; they leave the text.
static void take_repeat_count() {
  int32_t r = convert_integer(REPEAT_LIMIT, REPEAT_OVERFLOW);
  if (r == 0) fail_value(ZERO_REPEAT);
  rs.repeat_count = r;
  rs.value_used = 0;
}

// A separator right after the value's start or its repeat count.
static void null_value(int c) {
  unget_char(c);
  eat_separator();
}

[[noreturn]] static void bad_value(int c, const char* format) {
  // The line feed that made the value bad has been taken already.
  if (c != '\n') eat_line();
  fail_value(format);
}

// Adds the digit c and the digits that follow it; gives the first other character.
static int push_digits(int c) {
  do {
    push_char(c);
    c = next_char();
  } while (is_digit(c));
  return c;
}

// The digits before an asterisk are a repeat count: they leave the value
// text, and c becomes the character after the asterisk. True when that
// separates: the value is null, repeated.
static bool null_after_repeat_count(int& c) {
  take_repeat_count();
  c = next_char();
  if (!is_separator(c)) return false;
  null_value(c);
  return true;
}

// Mantissa digits with at most one point, the character c in hand first;
// c becomes the first character after them. Leading digits followed by an
// asterisk are a repeat count, when count_possible (the value began with a
// digit): a sign or a plus takes their place. True when the value is null,
// repeated.
static bool read_mantissa(int& c, bool count_possible) {
  bool point_seen = false;
  for (;;) {
    if (is_digit(c)) {
      push_char(c);
    } else if (c == '.' && !point_seen) {
      push_char(c);
      point_seen = true;
      count_possible = false;
    } else if (c == '*' && count_possible) {
      if (null_after_repeat_count(c)) return true;
      count_possible = false;
      if (is_sign(c)) {
        push_char(c);
        c = next_char();
      } else {
        push_char('+');
      }
      if (!is_digit(c) && c != '.') bad_value(c, BAD_REAL);
      continue;  // the character after the sign is in hand
    } else {
      return false;
    }
    c = next_char();
  }
}

// The exponent, if c starts one: a letter with an optional sign, or a sign
// alone, then digits. The conversion sees it as 'e', a sign and digits.
// Gives the first character after the value.
static int read_exponent(int c) {
  if (is_exponent_letter(c)) {
    // Whichever of E, e, D, d was typed, the conversion sees 'e'.
    push_char('e');
    c = next_char();
    if (is_sign(c)) {
      push_char(c);
      c = next_char();
    } else {
      push_char('+');
    }
  } else if (is_sign(c)) {
    push_char('e');
    push_char(c);
    c = next_char();
  } else {
    return c;
  }
  if (!is_digit(c)) bad_value(c, BAD_REAL);
  return push_digits(c);
}

// A real value's text goes through two parts: the mantissa (digits with at
// most one point; leading digits may turn out to be a repeat count), then
// an optional exponent.
static void read_real() {
  int c = next_char();
  if (is_separator(c)) {
    null_value(c);
    return;
  }
  const bool count_possible = is_digit(c);  // only digits so far
  if (is_sign(c)) {
    push_char(c);
    c = next_char();
    if (!is_digit(c) && c != '.') bad_value(c, BAD_REAL);
  } else if (!is_digit(c) && c != '.') {
    bad_value(c, BAD_REAL);
  }
  if (read_mantissa(c, count_possible)) return;
  c = read_exponent(c);
  if (!is_separator(c)) bad_value(c, BAD_REAL);

  unget_char(c);
  eat_separator();
  rs.saved_real = convert_real();
  rs.saved_type = VALUE_REAL;
  rs.value_used = 0;
}

static void read_integer() {
  bool negative = false;
  int c = next_char();
  if (is_separator(c)) {
    null_value(c);
    return;
  }
  if (is_digit(c)) {
    c = push_digits(c);
    if (c == '*') {
      if (null_after_repeat_count(c)) return;
      if (is_sign(c)) {
        negative = c == '-';
        c = next_char();
      }
      if (!is_digit(c)) bad_value(c, BAD_INTEGER);
      c = push_digits(c);
    }
  } else if (is_sign(c)) {
    negative = c == '-';
    c = next_char();
    if (!is_digit(c)) bad_value(c, BAD_INTEGER);
    c = push_digits(c);
  } else {
    bad_value(c, BAD_INTEGER);
  }
  if (!is_separator(c)) bad_value(c, BAD_INTEGER);

  unget_char(c);
  eat_separator();
  // Limited by magnitude whatever the sign, so -2147483648 is refused too.
  const int32_t v = convert_integer(INTEGER_LIMIT, INTEGER_OVERFLOW);
  rs.saved_integer = negative ? -v : v;
  rs.saved_type = VALUE_INTEGER;
  rs.value_used = 0;
}

// The collected text is the value if c, the character after it, separates.
static void end_check(int c) {
  if (!is_separator(c)) fail_value(BAD_STRING);
  unget_char(c);
  eat_separator();
  // The value text becomes the saved string; the next value starts afresh.
  rs.saved_string = rs.value_text;
  rs.saved_used = rs.value_used;
  rs.saved_type = VALUE_CHARACTER;
  rs.value_text = nullptr;
  rs.value_used = 0;
  rs.value_size = 0;
}

static void read_character() {
  int c = next_char();
  if (is_separator(c)) {
    null_value(c);
    return;
  }
  int quote = 0;
  if (is_digit(c)) {
    c = push_digits(c);
    if (is_separator(c)) {
      end_check(c);
      return;
    }
    if (c == '*') {
      if (null_after_repeat_count(c)) return;
      if (is_quote(c))
        quote = c;
      else
        push_char(c);
    } else {
      push_char(c);  // digits followed by other characters are plain text
    }
  } else if (is_quote(c)) {
    quote = c;
  } else {
    push_char(c);
  }

  if (quote == 0) {
    for (;;) {
      c = next_char();
      if (is_separator(c)) break;
      push_char(c);
    }
    end_check(c);
    return;
  }

  for (;;) {
    c = next_char();
    if (c == quote) {
      c = next_char();
      if (c != quote) break;  // closed; a doubled delimiter stands for one
      push_char(c);
    } else if (c != '\n' && c != '\r') {
      // Line ends inside quotes are dropped: the text goes on.
      push_char(c);
    }
  }
  end_check(c);
}

// Where an item's value comes from.
enum item_source {
  ITEM_NONE,    // nothing: the item keeps its value
  ITEM_SCAN,    // a value scanned from the input
  ITEM_REPEAT,  // the saved value, still owed repetitions
};

// The first item of a read: a separator first is a null value, and after a
// line end the value may stand on a later line.
static item_source start_first_item() {
  rs.first_item = false;
  rs.repeat_count = 1;
  int c = eat_spaces();
  if (is_separator(c)) {
    eat_separator();
    rs.repeat_count = 0;
    if (rs.comma_flag || !rs.at_eol) return ITEM_NONE;
    finish_separator();
    if (rs.input_complete) return ITEM_NONE;
  }
  return ITEM_SCAN;
}

static item_source start_later_item() {
  if (rs.input_complete) return ITEM_NONE;
  if (rs.repeat_count > 0) return ITEM_REPEAT;
  if (rs.at_eol) {
    finish_separator();
  } else {
    eat_spaces();
    if (rs.at_eol) finish_separator();
  }
  if (rs.input_complete) return ITEM_NONE;
  rs.saved_type = VALUE_NULL;
  rs.repeat_count = 1;
  return ITEM_SCAN;
}

static void scan_value(value_kind kind) {
  switch (kind) {
    case VALUE_REAL:
      read_real();
      break;
    case VALUE_INTEGER:
      read_integer();
      break;
    case VALUE_CHARACTER:
      read_character();
      break;
    case VALUE_NULL:
      QUELMORN_CHECK(false, "free-form item without a kind");
  }
}

// The saved value into the item, stored as the saved value's kind; a null
// value leaves it as it was. A repeated value is the item's kind only while
// every item of one read has one kind, as every read of the run does.
static void store_saved(value_kind kind, void* dest, size_t len) {
  QUELMORN_CHECK(rs.saved_type == VALUE_NULL || rs.saved_type == kind, "repeated value for an item of another kind");
  switch (rs.saved_type) {
    case VALUE_NULL:
      break;
    case VALUE_INTEGER:
      *static_cast<int32_t*>(dest) = rs.saved_integer;
      break;
    case VALUE_REAL:
      *static_cast<float*>(dest) = rs.saved_real;
      break;
    case VALUE_CHARACTER: {
      char* text = static_cast<char*>(dest);
      size_t n = rs.saved_used < len ? rs.saved_used : len;
      if (n > 0) std::memcpy(text, rs.saved_string, n);
      std::memset(text + n, ' ', len - n);
      break;
    }
  }
}

static void list_formatted_read_scalar(value_kind kind, void* dest, size_t len) {
  const item_source source = rs.first_item ? start_first_item() : start_later_item();
  if (source == ITEM_NONE) return;
  if (source == ITEM_SCAN) scan_value(kind);
  store_saved(kind, dest, len);
  if (--rs.repeat_count <= 0) free_saved();
}

static void clear_read_state() {
  discard_values();
  rs = {};
}

void begin_read() {
  clear_read_state();
  rs.first_item = true;
}

void read_real_item(float* dest) {
  ++rs.item_count;
  list_formatted_read_scalar(VALUE_REAL, dest, 0);
}

void read_integer_item(int32_t* dest) {
  ++rs.item_count;
  list_formatted_read_scalar(VALUE_INTEGER, dest, 0);
}

void read_character_item(char* dest, size_t len) {
  ++rs.item_count;
  list_formatted_read_scalar(VALUE_CHARACTER, dest, len);
}

void finish_list_read() {
  free_saved();
  if (rs.at_eol) {
    rs.at_eol = false;  // the line end was taken already
    // A put-back CR takes its LF along, so that the next read starts on the
    // next line, as it does after a lone LF.
    drop_put_back_cr();
  } else {
    eat_line();
  }
  // Repetitions still owed and a pushed-back character go with the state.
  clear_read_state();
}

void reset_for_tests() {
  clear_read_state();
  forget_input();
}

}  // namespace reader
