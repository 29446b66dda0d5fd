#!/usr/bin/env python3
"""Puts small faults into the production code one at a time and runs the
suite on each, to show that the tests notice them.

Works on a scratch copy of the working tree (never on the tree itself), with
a build of its own for each kind the faults name: the release build; the
strtod fallback, for the faults in that path; the portable 128-bit pair, for
the faults in the pair; an s390x cross build run under qemu-user, for the
faults that only a big-endian host executes; and the MinGW build under wine,
for the faults of the Windows platform file, with its unit tests and the
end-to-end tables of the release build run with the Windows tool. Each fault
is one exact text replacement; its text is looked for in every source file
of the production folders and must stand there exactly once, so that a fault
follows its code when the code moves to another file. The file is put back
before the next. Prints one line per fault: caught (with the failing tests),
missed, not tried (the tests that would catch it skipped here, as some do
for a user who is not root or a machine without a pseudo-terminal), not
built, stale (its text is nowhere) or ambiguous (in more than one place),
and a summary at the end. A fault argued equivalent (no run of the tool or
call of a routine can tell it from the code) carries its argument and, when
it survives, counts as equivalent rather than missed.

    python3 scripts/mutants.py [-j JOBS] [--only ID,ID...] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# (id, class, text, replacement, build[, why it is equivalent | {"equivalent":
# why, "tried_by": regex}]) -- build names an entry of BUILDS below; tried_by
# matches the tests that catch the fault where they can run at all, so that a
# survivor whose every such test skipped is "not tried" rather than missed.
FAULTS = [
    # The buffer's offset: the room test, the in-place fit, the piece kind.
    ("fit-plus-one", "offset",
     "return (CHANNEL_BUFFER - c.used) / len; }", "return (CHANNEL_BUFFER - c.used + 1) / len; }", "dev"),
    ("room-strict", "offset",
     "return CHANNEL_BUFFER - c.used >= len; }", "return CHANNEL_BUFFER - c.used > len; }", "dev"),
    ("room-minus-one", "offset",
     "return CHANNEL_BUFFER - c.used >= len; }", "return CHANNEL_BUFFER - c.used >= len + 1; }", "dev"),
    ("line-end-as-text", "offset",
     "data_line::LINE_END_WIDTH, channel::PIECE_LINE_END);", "data_line::LINE_END_WIDTH, channel::PIECE_TEXT);", "dev"),
    ("piece-blank-dropped", "offset",
     "  channel::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n  channel::put_literal(ch, \" \");\n",
     "  channel::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n", "dev"),
    ("fit-zero-when-one", "offset",
     "    if (fit == 0) {", "    if (fit <= 1) {", "dev",
     "with room for exactly one line its pieces all fit, so it goes into the buffer as the same bytes with no "
     "hand-over, as the line built in place does"),
    # The grid's loop: rows of a grid whose x runs down, and the x fields of
    # a grid wider than one block of columns.
    ("row-sign-dropped", "offset",
     "const int64_t row_sign = shape.nx < 0 ? -1 : 1;", "const int64_t row_sign = 1;", "dev"),
    ("wide-block-restarts", "offset",
     "if (!one_block) format_x_block(xmin, first, count);", "if (!one_block) format_x_block(xmin, 0, count);", "dev"),
    # Partial writes.
    ("kept-bytes-not-moved", "partial",
     "  std::memmove(c.buf, c.buf + done, c.used - done);\n", "", "dev"),
    ("write-some-no-sum", "partial",
     "done += static_cast<size_t>(n);", "done = static_cast<size_t>(n);", "dev"),
    ("write-some-eintr", "partial",
     "      if (errno == EINTR) continue;\n      break;\n    }\n    if (n == 0) {",
     "      break;\n    }\n    if (n == 0) {", "dev"),
    ("write-some-zero-errno", "partial",
     "would loop forever.\n      errno = EIO;\n", "would loop forever.\n", "dev"),
    ("terminal-line-end-one-call", "partial",
     "if (!platform::write_all(platform::STDOUT, \"\\r\\n\", 2))",
     "if (platform::sys.write(platform::STDOUT, \"\\r\\n\", 2) < 0)", "dev"),
    ("console-drops-refused", "partial",
     "{platform::STDOUT, channel::KEEP_REFUSED}", "{platform::STDOUT, channel::DROP_REFUSED}", "dev"),
    ("file-keeps-refused", "partial",
     "  if (c.rule == DROP_REFUSED) discard(c);\n", "", "dev"),
    # Closed standard descriptors.
    ("file-on-stderr", "descriptors",
     "if (fd <= platform::STDERR) {", "if (fd < platform::STDERR) {", "dev"),
    ("move-to-two", "descriptors",
     "F_DUPFD_CLOEXEC, STDERR + 1)", "F_DUPFD_CLOEXEC, STDERR)", "dev"),
    ("move-leaves-original", "descriptors",
     "  if (moved < 0) return -1;\n  ::close(fd);\n", "  if (moved < 0) return -1;\n", "dev"),
    # Memory.
    ("grid-buffer-unchecked", "memory",
     "  if (z == nullptr) stop::out_of_memory(errno);\n", "", "dev", {"tried_by": r"^Faults\.WorkingMemoryRefused$"}),
    ("grid-bytes-unchecked", "memory",
     " || static_cast<uint64_t>(g.npts) > SIZE_MAX / sizeof(float))", ")", "dev",
     "on a 64-bit host a count up to INT32_MAX is far below SIZE_MAX / 4, so the test never decides; on a 32-bit "
     "one calloc itself refuses a count whose bytes pass SIZE_MAX, with ENOMEM, which gives the same report (the "
     "test stays so as not to lean on that)"),
    ("node-limit-errno", "memory",
     "sizeof(float)) stop::out_of_memory(ENOMEM);", "sizeof(float)) stop::out_of_memory(errno);", "dev"),
    ("answer-growth-unchecked", "memory",
     "    if (grown == nullptr) stop::out_of_memory(errno);\n", "", "dev",
     {"tried_by": r"^Faults\.WorkingMemoryRefused$"}),
    ("node-limit-off-by-one", "memory",
     "if (g.npts > INT32_MAX ||", "if (g.npts >= INT32_MAX ||", "dev",
     {"tried_by": r"^EndToEnd\.NodeCountAtTheEdgeOfThirtyTwoBits/TwoToThe31LessOneNodes$"}),
    ("memory-status", "memory",
     "  end_run(STATUS_NO_RESOURCE);\n}\n\nvoid internal_error", "  end_run(STATUS_RUNTIME);\n}\n\nvoid internal_error", "dev"),
    # The real platform calls.
    ("exists-lstat", "platform",
     "return ::stat(path, &st) == 0;", "return ::lstat(path, &st) == 0;", "dev"),
    ("same-file-no-device", "platform",
     "return a.st_dev == b.st_dev && a.st_ino == b.st_ino;", "return a.st_ino == b.st_ino;", "dev",
     {"tried_by": r"^Platform\.EqualInodeNumbersOnTwoDevicesAreTwoFiles$"}),
    ("close-does-nothing", "platform",
     "int close_call(int fd) { return ::close(fd); }", "int close_call(int) { return 0; }", "dev"),
    ("read-only-opens-read-write", "platform",
     "case OPEN_READ_ONLY: return ::open(path, O_RDONLY | OPEN_COMMON);",
     "case OPEN_READ_ONLY: return ::open(path, O_RDWR | OPEN_COMMON);", "dev",
     {"tried_by": r"^(Dialogue\.ReadOnlyFileIsLeftUnchanged|Platform\.ReadOnlyFileOpensForReadingOnly)$"}),
    ("new-file-mode", "platform",
     "O_RDWR | O_CREAT | OPEN_COMMON, 0666);", "O_RDWR | O_CREAT | OPEN_COMMON, 0644);", "dev"),
    # A FIFO as the text grid file: written as cat writes it, so that a
    # reader gone is a refused write, and never cut after its header line.
    ("fifo-kept-read-write", "platform",
     "  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return fd;",
     "  if (fd >= 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return fd;", "dev"),
    ("pipe-content-cut", "platform",
     "  st.had_content = facts.regular && facts.size > 0;", "  st.had_content = facts.size > 0;", "dev"),
    # The Windows console's line, cut apart from the console call.
    ("ctrl-z-not-ended", "platform",
     "      n = i;\n      line.ended = true;\n", "      n = i;\n", "dev"),
    ("ctrl-z-keeps-tail", "platform",
     "      n = i;\n      line.ended = true;\n", "      line.ended = true;\n", "dev"),
    ("held-after-end", "platform",
     "if (!line.ended && n > 0 &&", "if (n > 0 &&", "dev"),
    ("every-cr-dropped", "platform",
     "if (units[i] == u'\\r' && i + 1 < n && units[i + 1] == u'\\n') continue;",
     "if (units[i] == u'\\r') continue;", "dev"),
    ("low-surrogate-held", "platform",
     "return u >= 0xD800 && u < 0xDC00; }", "return u >= 0xD800 && u <= 0xDC00; }", "dev"),
    ("first-high-surrogate-sent", "platform",
     "return u >= 0xD800 && u < 0xDC00; }", "return u > 0xD800 && u < 0xDC00; }", "dev"),
    # The grid's byte order. The swap runs only on a big-endian host (on a
    # little-endian one it would read each value as it lies), so its faults
    # show only in the s390x suite.
    ("swap-skipped", "byte order",
     "if constexpr (std::endian::native == std::endian::little) {", "if constexpr (true) {", "s390x"),
    ("swap-bytes-misplaced", "byte order",
     "uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16", "uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16", "s390x"),
    # The reader's corners.
    ("count-after-sign", "reader",
     "bool count_possible = is_digit(c);", "bool count_possible = true;", "dev"),
    ("text-count-after-sign", "reader",
     "  int quote = 0;\n  if (is_digit(c)) {", "  int quote = 0;\n  if (is_digit(c) || is_sign(c)) {", "dev"),
    ("cr-not-a-line-end", "reader",
     "      case '\\n':\n      case '\\r':\n        continue;", "      case '\\n':\n        continue;", "dev"),
    ("comma-line-cr", "reader",
     "if (c == '\\n' || c == '\\r') continue;", "if (c == '\\n') continue;", "dev"),
    ("zero-loses-sign", "reader",
     "return *text == '-' ? -0.0f : 0.0f;", "return 0.0f;", "dev"),
    ("strtod-terminator-counted", "reader",
     "  push_char('\\0');\n  --rs.value_used;\n", "  push_char('\\0');\n", "fallback"),
    # Names at the cut.
    ("name-cut-at-71", "names",
     "std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN);", "std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN - 1);", "dev"),
    ("exists-test-drops-last", "names",
     "  int32_t len = NAME_LEN;\n", "  int32_t len = NAME_LEN - 1;\n", "dev"),
    ("open-name-clamp", "names",
     "if (len > NAME_LEN) len = NAME_LEN;", "if (len > NAME_LEN + 1) len = NAME_LEN + 1;", "dev"),
    # The binary stream routines' edges.
    ("close-skips-slot-9", "iosubs",
     "  for (int32_t i = 0; i < SLOT_COUNT; ++i) {\n    if (fp[i] == nullptr) continue;",
     "  for (int32_t i = 0; i < SLOT_COUNT - 1; ++i) {\n    if (fp[i] == nullptr) continue;", "dev"),
    ("initialize-skips-slot-9", "iosubs",
     "void initialize() {\n  for (int32_t i = 0; i < SLOT_COUNT; ++i)",
     "void initialize() {\n  for (int32_t i = 0; i < SLOT_COUNT - 1; ++i)", "dev"),
    ("close-stops-at-failure", "iosubs",
     "if (platform::sys.fclose(fp[i]) != 0) stop::write_error_piece(failure_message);",
     "if (platform::sys.fclose(fp[i]) != 0) { stop::write_error_piece(failure_message); fp[i] = nullptr; break; }",
     "dev"),
    ("gethead-zero-length", "iosubs",
     "if (f == nullptr || length <= 0) return;", "if (f == nullptr || length < 0) return;", "dev"),
    ("gethead-bounce-edge", "iosubs",
     "if (want <= sizeof bounce) {", "if (want < sizeof bounce) {", "dev"),
    ("puthead-zero-length", "iosubs",
     "  if (length <= 0) return;\n  FILE* f = unit_file_for_write(unit);",
     "  if (length < 0) return;\n  FILE* f = unit_file_for_write(unit);", "dev"),
    ("empty-slot-read", "iosubs",
     "  if (fp[0] == nullptr || n <= 0) return 0;\n  turn_slot0(DIRECTION_READ);",
     "  if (n <= 0) return 0;\n  turn_slot0(DIRECTION_READ);", "dev"),
    # Library edges: the geometry at large indexes.
    ("fast-sum-bound", "geometry",
     "mag < uint64_t{1} << 39", "mag < uint64_t{1} << 41", "dev"),
    ("fast-sum-exponent", "geometry",
     "exp <= STEP_EXP + 39", "exp <= STEP_EXP + 40", "dev"),
    ("product-not-rounded", "geometry",
     "    v = round_off(v, drop) >> drop;", "    v = v >> drop;", "dev"),
    ("sum-sticky-dropped", "geometry",
     "small = (small >> d) | (lost ? 1 : 0);", "small = small >> d;", "dev",
     "bits are lost only from a float 103 places below the product or from the product 63 places below the "
     "float; the cut sum then lies within 2^63 of a float, where no float rounding boundary lies (the argument "
     "stands beside the large-index rows of the geometry tests)"),
    # The run, step by step: the statement each step carries, the reads'
    # ends, the header answer's value before its read, the texts.
    ("statement-exists-unset", "run",
     "  stop::set_statement(stop::STMT_EXISTS);\n", "", "dev",
     "the existence test never fails and nothing before the next statement can report"),
    ("statement-notice-unset", "run",
     "  stop::set_statement(stop::STMT_NOTICE);\n", "", "dev"),
    ("statement-question-unset", "run",
     "  stop::set_statement(stop::STMT_ASK_NAME);\n", "", "dev"),
    ("statement-name-unset", "run",
     "  stop::set_statement(stop::STMT_READ_NAME);\n", "", "dev"),
    ("statement-open-unset", "run",
     "  stop::set_statement(stop::STMT_OPEN);\n", "", "dev"),
    ("statement-header-unset", "run",
     "  stop::set_statement(stop::STMT_HEADER);\n", "", "dev"),
    ("statement-prompt-unset", "run",
     "  stop::set_statement(ask);\n", "", "dev"),
    ("statement-pair-read-unset", "run",
     "  stop::set_statement(read);\n", "", "dev"),
    ("statement-header-prompt-unset", "run",
     "  stop::set_statement(stop::STMT_ASK_HEADER);\n", "", "dev"),
    ("statement-header-read-unset", "run",
     "  stop::set_statement(stop::STMT_READ_HEADER);\n", "", "dev"),
    ("statement-data-line-unset", "run",
     "  stop::set_statement(stop::STMT_DATA_LINE);\n", "", "dev"),
    ("statement-closing-unset", "run",
     "  stop::set_statement(stop::STMT_CLOSING);\n", "", "dev"),
    ("statement-latitudes-as-longitudes", "run",
     "stop::STMT_ASK_Y, \"Enter ymin and ymax in degrees: \", stop::STMT_READ_Y,",
     "stop::STMT_ASK_Y, \"Enter ymin and ymax in degrees: \", stop::STMT_READ_X,", "dev"),
    ("name-read-not-finished", "run",
     "  reader::read_character_item(outfile, NAME_LEN);\n  reader::finish_list_read();\n",
     "  reader::read_character_item(outfile, NAME_LEN);\n", "dev"),
    ("pair-read-not-finished", "run",
     "  reader::read_real_item(second);\n  reader::finish_list_read();\n", "  reader::read_real_item(second);\n", "dev"),
    ("header-read-not-finished", "run",
     "  reader::read_integer_item(&header_answer);\n  reader::finish_list_read();\n",
     "  reader::read_integer_item(&header_answer);\n", "dev"),
    ("header-answer-starts-at-one", "run",
     "int32_t header_answer = 0;", "int32_t header_answer = 1;", "dev"),
    ("bounds-start-nonzero", "run",
     "float ymin = 0.0f, ymax = 0.0f, xmin = 0.0f, xmax = 0.0f;",
     "float ymin = 0.0f, ymax = 0.0f, xmin = 1.0f, xmax = 0.0f;", "dev"),
    ("header-skipped-for-any-yes", "run",
     "if (header_answer == 1) {", "if (header_answer >= 1) {", "dev"),
    ("notice-name-31", "run",
     "NOTICE_NAME_LEN = 30;", "NOTICE_NAME_LEN = 31;", "dev"),
    ("notice-text", "run",
     "console::literal(\"File \")", "console::literal(\"File\")", "dev"),
    ("notice-exists-text", "run",
     "console::literal(\" exists\")", "console::literal(\"exists\")", "dev"),
    ("question-text", "run",
     "\"Please enter another name or same if ok to overwrite\"",
     "\"Please enter another name or same if ok to overwrite \"", "dev"),
    ("latitude-prompt-text", "run",
     "\"Enter ymin and ymax in degrees: \"", "\"Enter ymin and ymax in degrees:\"", "dev"),
    ("longitude-prompt-text", "run",
     "\"Enter xmin and xmax in degrees: \"", "\"Enter xmin and xmax in degrees:\"", "dev"),
    ("header-prompt-text", "run",
     "\"Does file have a header record 1=yes: \"", "\"Does file have a header record 1=yes:\"", "dev"),
    ("closing-text", "run",
     "console::literal(\"Output file is \")", "console::literal(\"Output file is\")", "dev"),
    ("closing-name-trimmed", "run",
     "{outfile, NAME_LEN}});", "{outfile, 30}});", "dev"),
    ("usage-text", "run",
     "\"Usage quelmorn.v2 infile(binary) outfile (asc)\"", "\"Usage quelmorn.v2 infile(binary) outfile(asc)\"", "dev"),
    ("usage-with-two-arguments", "run",
     "if (argc < 3) stop::stop_with_text", "if (argc < 2) stop::stop_with_text", "dev"),
    # The reader's item starts: the first item's separator, the slash on a
    # later line, the null after a repeat count, a later item's line end.
    ("first-item-eol-ignored", "reader",
     "if (rs.comma_flag || !rs.at_eol) return ITEM_NONE;", "if (rs.comma_flag) return ITEM_NONE;", "dev"),
    ("first-item-comma-ignored", "reader",
     "if (rs.comma_flag || !rs.at_eol) return ITEM_NONE;", "if (!rs.at_eol) return ITEM_NONE;", "dev"),
    ("first-item-slash-scanned", "reader",
     "    finish_separator();\n    if (rs.input_complete) return ITEM_NONE;\n  }\n  return ITEM_SCAN;",
     "    finish_separator();\n  }\n  return ITEM_SCAN;", "dev"),
    ("first-item-repeat-kept", "reader",
     "    eat_separator();\n    rs.repeat_count = 0;\n", "    eat_separator();\n", "dev"),
    ("first-item-separator-not-eaten", "reader",
     "  if (is_separator(c)) {\n    eat_separator();\n    rs.repeat_count = 0;",
     "  if (is_separator(c)) {\n    rs.repeat_count = 0;", "dev"),
    ("first-item-cr-not-separator", "reader",
     "  int c = eat_spaces();\n  if (is_separator(c)) {", "  int c = eat_spaces();\n  if (is_separator(c) && c != '\\r') {",
     "dev"),
    ("lone-cr-ends-line", "reader",
     "      if (c == '\\n')\n        rs.at_eol = true;\n      else\n        unget_char(c);",
     "      rs.at_eol = true;\n      if (c != '\\n') unget_char(c);", "dev"),
    ("null-repeat-separator-kept", "reader",
     "  if (!is_separator(c)) return false;\n  null_value(c);\n  return true;",
     "  if (!is_separator(c)) return false;\n  unget_char(c);\n  return true;", "dev"),
    ("null-repeat-separator-dropped", "reader",
     "  if (!is_separator(c)) return false;\n  null_value(c);\n  return true;",
     "  if (!is_separator(c)) return false;\n  return true;", "dev"),
    ("later-item-blank-then-eol", "reader",
     "    eat_spaces();\n    if (rs.at_eol) finish_separator();\n", "    eat_spaces();\n", "dev"),
    ("later-item-repeat-rescanned", "reader",
     "if (rs.repeat_count > 0) return ITEM_REPEAT;", "if (rs.repeat_count > 1) return ITEM_REPEAT;", "dev"),
    ("later-item-old-value-kept", "reader",
     "  rs.saved_type = VALUE_NULL;\n  rs.repeat_count = 1;\n  return ITEM_SCAN;",
     "  rs.repeat_count = 1;\n  return ITEM_SCAN;", "dev",
     "a later item is scanned only once the item before it used up its count, which dropped the saved value "
     "and its kind, or after a null first item, which leaves the kind the read began with: none"),
    ("repeat-into-other-kind", "reader",
     "  QUELMORN_CHECK(rs.saved_type == VALUE_NULL || rs.saved_type == kind,", "  QUELMORN_CHECK(true,", "dev"),
    ("finish-eats-after-line-end", "reader",
     "    rs.at_eol = false;  // the line end was taken already\n",
     "    rs.at_eol = false;\n    eat_line();\n", "dev"),
    # 64-bit offsets and sizes.
    ("seek-offset-32", "offsets",
     "::lseek(fd, static_cast<off_t>(offset),", "::lseek(fd, static_cast<int32_t>(offset),", "dev"),
    ("cut-length-32", "offsets",
     "::ftruncate(fd, static_cast<off_t>(length))", "::ftruncate(fd, static_cast<int32_t>(length))", "dev"),
    ("size-32", "offsets",
     "facts->regular = S_ISREG(st.st_mode);\n  facts->size = static_cast<int64_t>(st.st_size);\n  return 0;\n}\n\nbool exists_call",
     "facts->regular = S_ISREG(st.st_mode);\n  facts->size = static_cast<int32_t>(st.st_size);\n  return 0;\n}\n\nbool exists_call", "dev"),
    ("cut-offset-32", "offsets",
     "int64_t offset = platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_CURRENT);",
     "int32_t offset = static_cast<int32_t>(platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_CURRENT));", "dev",
     "the only offset asked for is the one after the header line, 57 bytes in, whatever the grid"),
    ("read-bytes-32", "offsets",
     "uint64_t left = static_cast<uint64_t>(n) * size;",
     "uint64_t left = static_cast<uint32_t>(static_cast<uint32_t>(n) * size);", "dev"),
    # The channel: the claim of bytes in place, its check, the discard.
    ("claim-at-start", "channel",
     "  char* p = c.buf + c.used;\n  c.used += n;", "  char* p = c.buf;\n  c.used += n;", "dev"),
    ("claim-not-counted", "channel",
     "  char* p = c.buf + c.used;\n  c.used += n;", "  char* p = c.buf + c.used;\n  c.used += n - 1;", "dev"),
    ("claim-unchecked", "channel",
     "  QUELMORN_CHECK(has_room(c, n), \"claim past the end of the output buffer\");\n", "", "dev",
     "the one caller claims only what pieces_with_room allowed; the check guards that invariant"),
    ("discard-keeps", "channel",
     "inline void discard(out_channel& c) { c.used = 0; }", "inline void discard(out_channel&) {}", "dev"),
    ("claim-more-than-owed", "channel",
     "    if (fit > count) fit = count;\n", "", "dev"),
    ("full-size-piece-refused", "channel",
     "QUELMORN_CHECK(len <= CHANNEL_BUFFER,", "QUELMORN_CHECK(len < CHANNEL_BUFFER,", "dev"),
    # The grid loop's guards.
    ("grid-without-nodes", "grid loop",
     "void write_grid(const geometry::grid_shape& shape, float xmin, float ymax, const float* values) {\n"
     "  if (shape.npts <= 0) return;\n",
     "void write_grid(const geometry::grid_shape& shape, float xmin, float ymax, const float* values) {\n", "dev"),
    ("grid-negative-nx-as-is", "grid loop",
     "const int64_t columns = shape.nx < 0 ? -shape.nx : shape.nx;", "const int64_t columns = shape.nx;", "dev"),
    ("grid-block-count-full", "grid loop",
     "const int64_t count = columns - first < BLOCK_COLUMNS ? columns - first : BLOCK_COLUMNS;",
     "const int64_t count = BLOCK_COLUMNS;", "dev"),
    ("grid-one-block-bound", "grid loop",
     "const bool one_block = columns <= BLOCK_COLUMNS;", "const bool one_block = columns < BLOCK_COLUMNS;", "dev",
     "a grid exactly one block wide then formats its x fields again for every row: the same bytes"),
    ("grid-read-without-nodes", "grid loop",
     "  if (g.npts <= 0) return nullptr;\n", "", "dev"),
    # The text file's open and close.
    ("open-name-unclamped", "text file",
     "  if (len > NAME_LEN) len = NAME_LEN;\n  while (len > 0 && name[len - 1] == ' ') --len;\n",
     "  while (len > 0 && name[len - 1] == ' ') --len;\n", "dev"),
    ("open-keeps-held-bytes", "text file",
     "  ch.fd = fd;\n  channel::discard(ch);\n", "  ch.fd = fd;\n", "dev"),
    ("close-twice", "text file",
     "stop::lost_at_end(errno, status);\n  ch.fd = -1;\n", "stop::lost_at_end(errno, status);\n", "dev"),
    # Two runs on one name, and the file size limit.
    ("file-size-limit-kills", "one loss",
     "  std::signal(SIGXFSZ, SIG_IGN);\n", "", "dev"),
    ("lock-not-taken", "one loss",
     "  lock();\n  (void)platform::sys.seek", "  (void)platform::sys.seek", "dev"),
    ("lock-after-cut", "one loss",
     "  lock();\n  (void)platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_START);\n  // An empty file has nothing to cut, and cutting it anyway makes some file\n  // systems write the whole new file back at the close.\n  if (st.had_content) cut(0);\n",
     "  (void)platform::sys.seek(ch.fd, 0, platform::SEEK_FROM_START);\n  // An empty file has nothing to cut, and cutting it anyway makes some file\n  // systems write the whole new file back at the close.\n  if (st.had_content) cut(0);\n  lock();\n", "dev"),
    ("no-locks-fatal", "one loss",
     "    // it, so the run goes on without one.\n    return;\n",
     "    // it, so the run goes on without one.\n    stop::runtime_error(stop::ERROR_OS, errno);\n", "dev"),
    ("in-use-as-system-text", "one loss",
     "    if (errno == EAGAIN || errno == EACCES) stop::runtime_error(stop::ERROR_IN_USE);\n", "", "dev"),
    ("lock-on-devices", "one loss",
     "static void lock() {\n  if (!st.regular) return;\n", "static void lock() {\n", "dev"),
    ("content-not-looked-at-again", "one loss",
     "  if (platform::sys.describe(ch.fd, &facts) != 0) stop::runtime_error(stop::ERROR_OS, errno);\n  st.had_content = facts.size > 0;\n}\n\nvoid claim",
     "  if (platform::sys.describe(ch.fd, &facts) != 0) stop::runtime_error(stop::ERROR_OS, errno);\n}\n\nvoid claim", "dev"),
    ("refused-header-reported-twice", "one loss",
     "static void header_refused(int err) {\n  channel::discard(ch);\n", "static void header_refused(int err) {\n", "dev"),
    ("lock-held-as-access", "one loss",
     "errno == EAGAIN || errno == EACCES", "errno == EAGAIN", "dev"),
    # The slot table's edges.
    ("closeio-only-flushes", "iosubs",
     "if (platform::sys.fclose(fp[i]) != 0) stop::write_error_piece(failure_message);",
     "if (std::fflush(fp[i]) != 0) stop::write_error_piece(failure_message);", "dev"),
    ("unit-ten-in-table", "iosubs",
     "if (unit < 0 || unit >= SLOT_COUNT) return nullptr;", "if (unit < 0 || unit > SLOT_COUNT) return nullptr;", "dev"),
    ("unit-negative-in-table", "iosubs",
     "if (unit < 0 || unit >= SLOT_COUNT) return nullptr;", "if (unit >= SLOT_COUNT) return nullptr;", "dev"),
    ("closed-slot0-written", "iosubs",
     "  if (fp[0] == nullptr || n <= 0) return 0;\n  turn_slot0(DIRECTION_WRITE);",
     "  if (n <= 0) return 0;\n  turn_slot0(DIRECTION_WRITE);", "dev"),
    ("closed-unit0-turned", "iosubs",
     "if (unit == 0 && f != nullptr) turn_slot0(DIRECTION_WRITE);", "if (unit == 0) turn_slot0(DIRECTION_WRITE);", "dev"),
    ("no-units-read-before", "platform",
     "if (!line.ended && n > 0 &&", "if (!line.ended &&", "dev"),
    # The lock's place and extent: one byte far beyond the data, taken once
    # the output is known not to be the input.
    ("lock-at-byte-zero", "lock place",
     "  l.l_start = static_cast<off_t>(LOCK_OFFSET);\n", "  l.l_start = 0;\n", "dev"),
    ("lock-to-the-end", "lock place",
     "  l.l_start = static_cast<off_t>(LOCK_OFFSET);\n  l.l_len = 1;\n",
     "  l.l_start = static_cast<off_t>(LOCK_OFFSET);\n  l.l_len = 0;\n", "dev"),
    ("lock-one-byte-lower", "lock place",
     "  l.l_start = static_cast<off_t>(LOCK_OFFSET);\n", "  l.l_start = static_cast<off_t>(LOCK_OFFSET - 1);\n", "dev"),
    ("lock-before-same-file", "lock place",
     "  if (is_input(infile)) stop::runtime_error(stop::ERROR_SAME_FILE);\n  lock();\n",
     "  lock();\n  if (is_input(infile)) stop::runtime_error(stop::ERROR_SAME_FILE);\n", "dev"),
    # The end of the run: standard output's last bytes, then the file.
    ("file-closed-before-console", "run end",
     "  console::flush_at_end();\n  text_file::close_at_end(status);\n",
     "  text_file::close_at_end(status);\n  console::flush_at_end();\n", "dev"),
    # The file's facts under the lock, and the header line's refusals.
    ("describe-under-lock-unchecked", "open facts",
     "  if (platform::sys.describe(ch.fd, &facts) != 0) stop::runtime_error(stop::ERROR_OS, errno);\n  st.had_content = facts.size > 0;\n}\n\nvoid claim",
     "  if (platform::sys.describe(ch.fd, &facts) == 0) st.had_content = facts.size > 0;\n}\n\nvoid claim", "dev"),
    ("content-only-grows-under-lock", "open facts",
     "  st.had_content = facts.size > 0;\n}\n\nvoid claim",
     "  st.had_content = st.had_content || facts.size > 0;\n}\n\nvoid claim", "dev"),
    ("header-position-refusal-keeps-line", "open facts",
     "if (offset < 0) header_refused(errno);", "if (offset < 0) stop::runtime_error(stop::ERROR_OS, errno);", "dev"),
    ("cut-refusal-keeps-line", "open facts",
     "&& st.regular && st.had_content) header_refused(errno);",
     "&& st.regular && st.had_content) stop::runtime_error(stop::ERROR_OS, errno);", "dev"),
    # The flags: exactly --version or --help, alone.
    ("help-any-case", "flags",
     "if (argc == 2 && std::strcmp(argv[1], \"--help\") == 0)", "if (argc == 2 && strcasecmp(argv[1], \"--help\") == 0)",
     "dev"),
    ("help-before-a-name", "flags",
     "if (argc == 2 && std::strcmp(argv[1], \"--help\") == 0)", "if (argc >= 2 && std::strcmp(argv[1], \"--help\") == 0)",
     "dev"),
    ("version-before-a-name", "flags",
     "if (argc == 2 && std::strcmp(argv[1], \"--version\") == 0)",
     "if (argc >= 2 && std::strcmp(argv[1], \"--version\") == 0)", "dev"),
    ("version-prefix", "flags",
     "if (argc == 2 && std::strcmp(argv[1], \"--version\") == 0)",
     "if (argc == 2 && std::strncmp(argv[1], \"--version\", 5) == 0)", "dev"),
    # The reader's input buffer.
    ("refill-asks-whole-buffer", "reader input",
     "input_buffer + got, INPUT_SIZE - got)", "input_buffer + got, INPUT_SIZE)", "dev"),
    ("any-put-back-dropped", "reader input",
     "  if (rs.last_char == '\\r') {\n    rs.last_char = NO_CHAR;", "  if (rs.last_char != NO_CHAR) {\n    rs.last_char = NO_CHAR;",
     "dev"),
    ("failed-describe-regular", "reader input",
     "platform::sys.describe(platform::STDIN, &facts) == 0 && facts.regular",
     "platform::sys.describe(platform::STDIN, &facts) != 0 || facts.regular", "dev"),
    ("regular-refill-stops-short", "reader input",
     "if (in.kind != INPUT_REGULAR || got == INPUT_SIZE) break;", "break;", "dev"),
    # The Windows platform file, in the MinGW build under wine: its unit
    # tests and the end-to-end tables with the Windows tool.
    ("win-lock-high-word", "windows",
     "static_cast<uint32_t>(u >> 32)", "0u", "dev"),
    ("win-lock-length", "windows",
     "LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)",
     "LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 2, 0, &at)", "mingw"),
    ("win-held-as-failure", "windows",
     "? EAGAIN : ENOLCK;", "? EIO : ENOLCK;", "dev"),
    ("win-no-lock-as-failure", "windows",
     "? EAGAIN : ENOLCK;", "? EAGAIN : EIO;", "dev"),
    # The Windows layer's readings of the system's errors, a table on every
    # host; the pipe's two under wine too.
    ("win-handle-disk-full-not-full", "windows",
     "return error == WIN_DISK_FULL || error == WIN_HANDLE_DISK_FULL;", "return error == WIN_DISK_FULL;", "dev"),
    ("win-invalid-function-not-ebadf", "windows",
     "if (error == WIN_INVALID_FUNCTION || error == WIN_INVALID_HANDLE) return EBADF;",
     "if (error == WIN_INVALID_HANDLE) return EBADF;", "dev"),
    ("win-pipe-not-connected-as-eio", "windows",
     "    case WIN_PIPE_NOT_CONNECTED:  // the reader has gone (the server disconnected)\n", "", "dev"),
    ("win-no-data-as-eio", "windows",
     "    case WIN_NO_DATA:             // the pipe is being closed\n", "", "dev"),
    ("win-closed-stdin-as-einval", "windows",
     "fd <= STDERR ? errs::standard_read_errno(errno, _doserrno) : errs::library_errno(errno, _doserrno)",
     "errs::library_errno(errno, _doserrno)", "mingw"),
    ("win-directory-as-access", "windows",
     "(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;", "(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {}",
     "mingw"),
    ("win-same-file-index-low-only", "windows",
     "a.nFileIndexHigh == b.nFileIndexHigh &&\n              a.nFileIndexLow == b.nFileIndexLow;",
     "a.nFileIndexHigh == b.nFileIndexHigh;", "mingw"),
    ("win-read-only-access-list", "windows",
     "bool lack_of_access(int err) { return err == EACCES || err == EPERM; }",
     "bool lack_of_access(int err) { return err == EPERM; }", "mingw"),
    # The portable 128-bit pair, in the build that uses it for the fields
    # and the geometry.
    ("pair-add-carry", "uint128",
     "return {a.hi + b.hi + (low < a.lo ? 1u : 0u), low};", "return {a.hi + b.hi, low};", "portable"),
    ("pair-sub-borrow", "uint128",
     "return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};",
     "return {a.hi - b.hi - (a.lo <= b.lo ? 1u : 0u), a.lo - b.lo};", "portable"),
    ("pair-shift-left-64", "uint128",
     "if (s >= 64) return {a.lo << (s - 64), 0};", "if (s > 64) return {a.lo << (s - 64), 0};", "portable"),
    ("pair-shift-right-cross", "uint128",
     "return {a.hi >> s, a.lo >> s | a.hi << (64 - s)};", "return {a.hi >> s, a.lo >> s};", "portable"),
    ("pair-compare-low-only", "uint128",
     "return a.hi != b.hi ? a.hi <=> b.hi : a.lo <=> b.lo;", "return a.lo <=> b.lo;", "portable"),
    ("pair-product-mid-carry", "uint128",
     "(p10 >> 32) + (mid >> 32), mid << 32", "(p10 >> 32), mid << 32", "portable"),
    ("pair-multiply-cross", "uint128",
     "p.hi += a.hi * b.lo + a.lo * b.hi;", "p.hi += a.hi * b.lo;", "portable"),
    ("pair-divide-top-digit", "uint128",
     "  for (int i = 0; i < 4; ++i) {\n    const uint64_t cur", "  for (int i = 1; i < 4; ++i) {\n    const uint64_t cur",
     "portable"),
]


def preset_build(name):
    return {"configure": [["cmake", "--preset", name]], "build": ["cmake", "--build", "--preset", name],
            "tests": [(["ctest", "--preset", name], {})], "env": {}}


# The s390x suite is cut to what reads the grid's values (the binary stream
# tests and the end-to-end tables): the rest of it runs the same code as on
# this host, and a whole emulated suite per fault would be slow.
# The emulator's command as scripts/architectures.sh gives it.
QEMU_S390X = subprocess.run(["bash", "-c", "source scripts/architectures.sh && emulator s390x"],
                            cwd=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            check=True, capture_output=True, text=True).stdout.strip()
BUILDS = {
    "dev": preset_build("dev"),
    "fallback": preset_build("fallback"),
    "portable": preset_build("portable"),
    "s390x": {
        "configure": [["cmake", "-S", ".", "-B", "build/s390x",
                       "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-gnu.cmake", "-DQUELMORN_TRIPLET=s390x-linux-gnu",
                       "-DCMAKE_BUILD_TYPE=Release", "-DQUELMORN_TESTS=ON"]],
        "build": ["cmake", "--build", "build/s390x", "--target", "test_byte_order", "test_iosubs", "test_end_to_end"],
        "tests": [(["ctest", "--test-dir", "build/s390x", "--output-on-failure", "-R", r"^(ByteOrder|IosubsTest|EndToEnd)\."],
                   {"QUELMORN_TOOL_COMMAND": QEMU_S390X})],
        "env": {},
    },
    # The Windows tree as scripts/test-platforms.sh builds it, its test
    # listings and runs under wine; then the release build's end-to-end
    # tables with the Windows tool, as that script runs them. Wine's prefix
    # and its one lasting server are the run's own (WINEPREFIX, set in main).
    "mingw": {
        "configure": [["cmake", "--preset", "dev"], ["cmake", "--build", "--preset", "dev"],
                      ["cmake", "-S", ".", "-B", "build/mingw",
                       "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake", "-DCMAKE_BUILD_TYPE=Release",
                       "-DQUELMORN_WINE=@TREE@/tests/platform/wine-tool"]],
        "build": ["cmake", "--build", "build/mingw"],
        "tests": [(["ctest", "--test-dir", "build/mingw", "--output-on-failure",
                    "-E", "^(install_gives_binary_and_manual|man_page_renders_cleanly)$"], {}),
                  (["ctest", "--test-dir", "build/dev", "--output-on-failure",
                    "-R", r"^(EndToEnd|Dialogue|Faults|TwoRuns|FastFieldsInTheRun|RoundTrip)\.",
                    "-E", r"^Faults\.FullDiskLeavesWhatItTookAndSaysSo$"],
                   {"QUELMORN_TOOL_COMMAND": "@TREE@/tests/platform/wine-tool",
                    "QUELMORN_TOOL": "@TREE@/build/mingw/quelmorn.v2.exe"})],
        "env": {"LC_ALL": "C.UTF-8"},
    },
}


def run(cmd, cwd, log, env=None):
    with open(log, "ab") as f:
        return subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT,
                              env={**os.environ, **(env or {})}).returncode


PRODUCTION_FOLDERS = ("app", "conversion", "console", "iosubs", "platform")


def production_sources(tree):
    found = []
    for folder in PRODUCTION_FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(tree, folder)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    found.append(os.path.relpath(os.path.join(dirpath, name), tree))
    return sorted(found)


def read_text(path):
    with open(path) as f:
        return f.read()


def failed_tests(log):
    names = []
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"\s*\d+ - (\S+) \((Failed|SEGFAULT|Subprocess aborted|Timeout|Child aborted|Exception)", line)
            if m:
                names.append(m.group(1))
    return names


def test_runs(log):
    """The tests a log's ctest runs ran, and those of them that skipped."""
    ran, skipped = set(), set()
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"\s*\d+/\d+ Test\s+#\d+: (\S+) \.+\s*(\*+)?(\w+)", line)
            if m:
                ran.add(m.group(1))
                if m.group(3) == "Skipped":
                    skipped.add(m.group(1))
    return ran, skipped


def fault_options(fault):
    """The fault's argument of equivalence and the tests that try it."""
    extra = fault[5] if len(fault) > 5 else ""
    if isinstance(extra, dict):
        return extra.get("equivalent", ""), extra.get("tried_by", "")
    return extra, ""


def not_tried(tried_by, log):
    """True when no test that tries the fault ran to its end here."""
    if not tried_by:
        return False
    ran, skipped = test_runs(log)
    trying = [t for t in ran if re.search(tried_by, t)]
    return all(t in skipped for t in trying)


def with_tree(value, tree):
    """value with @TREE@ standing for the scratch tree: a command, an environment or a word."""
    if isinstance(value, list):
        return [with_tree(v, tree) for v in value]
    if isinstance(value, dict):
        return {k: with_tree(v, tree) for k, v in value.items()}
    return value.replace("@TREE@", tree)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-j", "--jobs", type=int, default=6)
    ap.add_argument("--only", default="")
    ap.add_argument("--keep", default="", help="scratch directory to use and keep")
    args = ap.parse_args()
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                          check=True).stdout.strip()
    only = set(filter(None, args.only.split(",")))
    faults = [f for f in FAULTS if not only or f[0] in only]

    scratch = os.path.abspath(args.keep or tempfile.mkdtemp(prefix="mutants-"))
    tree = os.path.join(scratch, "tree")
    if not os.path.isdir(tree):
        files = subprocess.run(["git", "ls-files", "-z"], cwd=root, capture_output=True, check=True).stdout
        for name in filter(None, files.decode().split("\0")):
            src = os.path.join(root, name)
            if os.path.isfile(src):
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                shutil.copy2(src, os.path.join(tree, name))
    log = os.path.join(scratch, "log.txt")
    jobs = ["-j", str(args.jobs)]
    kinds = sorted({f[4] for f in faults})

    # Wine's prefix and one server that lasts for the whole check, as
    # scripts/test-platforms.sh runs the Windows build.
    wine_env = {}
    if "mingw" in kinds:
        wine_env = {"WINEPREFIX": os.path.join(scratch, "wine"), "WINEDEBUG": "-all"}
        os.makedirs(wine_env["WINEPREFIX"], exist_ok=True)
        run(["wineserver", "-p"], tree, log, wine_env)
        run([os.path.join(tree, "tests/platform/wine-tool"), "wineboot"], tree, log, wine_env)

    def build_env(kind):
        return {**wine_env, **with_tree(BUILDS[kind]["env"], tree)}

    def test_all(kind, one, extra=()):
        """Runs the kind's tests into the log one; 0 when all passed."""
        code = 0
        for cmd, env in BUILDS[kind]["tests"]:
            env = {**build_env(kind), **with_tree(env, tree)}
            code |= run(with_tree(cmd, tree) + jobs + list(extra), tree, one, env)
        return code

    try:
        for kind in kinds:
            b = BUILDS[kind]
            if any(run(with_tree(c, tree) + (jobs if c[:2] == ["cmake", "--build"] else []), tree, log, build_env(kind))
                   != 0 for c in b["configure"]) or \
               run(b["build"] + jobs, tree, log, build_env(kind)) != 0 or test_all(kind, log) != 0:
                sys.exit(f"the unchanged tree does not build and pass in the {kind} build: see {log}")

        sources = production_sources(tree)
        results = []
        for fault in faults:
            fid, cls, text, replacement, kind = fault[:5]
            equivalent, tried_by = fault_options(fault)
            b = BUILDS[kind]
            places = [(path, body) for path, body in ((p, read_text(os.path.join(tree, p))) for p in sources)
                      if text in body]
            where = places[0][0] if len(places) == 1 else ""
            if len(places) != 1 or places[0][1].count(text) != 1:
                verdict = "stale" if not places else "ambiguous"
                results.append((fid, cls, where, verdict, []))
                print(f"{fid:34} {cls:12} {where:28} {verdict.upper()}: the text is "
                      f"{'nowhere' if not places else 'in more than one place'}", flush=True)
                continue
            path, original = places[0]
            full = os.path.join(tree, path)
            with open(full, "w") as f:
                f.write(original.replace(text, replacement))
            one = os.path.join(scratch, f"{fid}.log")
            start = time.time()
            try:
                if run(b["build"] + jobs, tree, one, build_env(kind)) != 0:
                    verdict, names = "not built", []
                else:
                    code = test_all(kind, one, ["--timeout", "120"])
                    names = failed_tests(one)
                    if code != 0:
                        verdict = "caught"
                    elif not_tried(tried_by, one):
                        verdict = "not tried"
                    else:
                        verdict = "equivalent" if equivalent else "missed"
            finally:
                with open(full, "w") as f:
                    f.write(original)
            results.append((fid, cls, path, verdict, names))
            why = equivalent if verdict == "equivalent" else \
                f"the tests that would catch it skipped here ({tried_by})" if verdict == "not tried" else ""
            print(f"{fid:34} {cls:12} {path:28} {verdict.upper():10} {time.time() - start:5.1f} s  "
                  f"{' '.join(names) if names else why}", flush=True)

        # Put the tree back in its built state for a later run.
        for kind in kinds:
            run(BUILDS[kind]["build"] + jobs, tree, log, build_env(kind))
        counts = {}
        for r in results:
            counts[r[3]] = counts.get(r[3], 0) + 1
        print("summary: " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())) + f" of {len(results)}")
    finally:
        if wine_env:
            run(["wineserver", "-k"], tree, log, wine_env)
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
