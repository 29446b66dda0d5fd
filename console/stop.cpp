#include "console/stop.h"

#include <cstdlib>
#include <cstring>

#include "console/stop_internal.h"
#include "platform/system.h"

namespace stop {

// Source name shown in the locus line.
static constexpr char SOURCE_NAME[] = "quelmorn.v2";

static statement current = STMT_NONE;
static bool report_begun = false;  // the report guard
static bool ending = false;
static void (*end_of_run)(int&) = nullptr;

void set_statement(statement s) { current = s; }
void register_end_of_run(void (*flush)(int&)) { end_of_run = flush; }

void write_error_piece(const char* text, size_t len) {
  // A report that standard error refuses is lost without a further word.
  (void)platform::write_all(platform::STDERR, text, len);
}

void write_error_piece(const char* text) { write_error_piece(text, std::strlen(text)); }

void end_run(int status) {
  if (!ending) {
    ending = true;
    if (end_of_run != nullptr) end_of_run(status);
  }
  platform::sys.exit(status);
  std::abort();  // a replacement of exit that returns must not let the run go on
}

// Run at the start of every report but the stop with text: a report that
// begins while another is being written has failed inside it.
static void check_report_guard() {
  if (report_begun) end_run(STATUS_GUARD);
  report_begun = true;
}

static void write_number(int n) {
  char buf[16];
  char* p = buf + sizeof buf;
  // Built right to left; unsigned arithmetic keeps INT_MIN defined.
  unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  write_error_piece(p, static_cast<size_t>(buf + sizeof buf - p));
}

static void write_locus() {
  write_error_piece("At line ");
  write_number(current);
  write_error_piece(" of file ");
  write_error_piece(SOURCE_NAME);
  write_error_piece("\n");
}

void stop_with_text(const char* text, size_t len) {
  write_error_piece("STOP ");
  for (size_t i = 0; i < len; ++i) write_error_piece(text + i, 1);
  write_error_piece("\n");
  end_run(STATUS_NORMAL);
}

static void write_error_line(const char* message) {
  write_error_piece("Orvane runtime error: ");
  write_error_piece(message);
  write_error_piece("\n");
}

[[noreturn]] static void report(error_class cls, int err, const char* read_value_text) {
  // Chosen before anything else can run and change the error number.
  const char* text = nullptr;
  switch (cls) {
    case ERROR_END: text = "End of file"; break;
    case ERROR_OS: text = platform::sys.error_text(err); break;
    case ERROR_BAD_ACTION: text = "Cannot write to file opened for READ"; break;
    case ERROR_SAME_FILE: text = "Output file is the input file"; break;
    case ERROR_IN_USE: text = "Output file is in use"; break;
    case ERROR_READ_VALUE: text = read_value_text; break;
  }
  QUELMORN_CHECK(text != nullptr, "run-time error without its text");
  check_report_guard();
  write_locus();
  write_error_line(text);
  end_run(STATUS_RUNTIME);
}

void runtime_error(error_class cls, int err) { report(cls, err, nullptr); }

void read_value_error(const char* text) { report(ERROR_READ_VALUE, 0, text); }

void lost_at_end(int err, int& status) {
  // Not a report of its own: it may follow one that is already complete,
  // so the guard is not consulted and the earlier status stands.
  write_error_line(platform::sys.error_text(err));
  if (status == STATUS_NORMAL) status = STATUS_RUNTIME;
}

void out_of_memory(int err) {
  const char* system_text = platform::sys.error_text(err);
  check_report_guard();
  write_error_piece("Operating system error: ");
  write_error_piece(system_text);
  write_error_piece("\n");
  write_error_piece("Memory allocation failed\n");
  end_run(STATUS_NO_RESOURCE);
}

void internal_error(const char* text) {
  check_report_guard();
  if (current != STMT_NONE) write_locus();
  write_error_piece("Internal Error: ");
  write_error_piece(text);
  write_error_piece("\n");
  end_run(STATUS_INTERNAL);
}

void reset_for_tests() {
  current = STMT_NONE;
  report_begun = false;
  ending = false;
  end_of_run = nullptr;
}

}  // namespace stop
