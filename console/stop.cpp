#include "console/stop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "console/sysio.h"

namespace stop {

static int statement = 0;
static bool report_begun = false;  // the report guard
static bool ending = false;
static void (*end_of_run)(int&) = nullptr;

void set_statement(int number) { statement = number; }
int current_statement() { return statement; }
void register_end_of_run(void (*flush)(int&)) { end_of_run = flush; }

void write_error_piece(const char* text, size_t len) {
  // A report that standard error refuses is lost without a further word.
  (void)sysio::write_all(STDERR_FILENO, text, len);
}

void write_error_piece(const char* text) { write_error_piece(text, std::strlen(text)); }

void end_run(int status) {
  if (!ending) {
    ending = true;
    if (end_of_run != nullptr) end_of_run(status);
  }
  sysio::exit_fn(status);
  std::abort();  // exit_fn must not return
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
  write_number(statement);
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

void runtime_error(error_class cls, const char* message, int err) {
  // Chosen before anything else can run and change the error number.
  const char* text = message;
  if (text == nullptr) {
    switch (cls) {
      case ERROR_OS: text = std::strerror(err); break;
      case ERROR_BAD_ACTION: text = "Cannot write to file opened for READ"; break;
      default: text = "End of file"; break;
    }
  }
  check_report_guard();
  write_locus();
  write_error_piece("Orvane runtime error: ");
  write_error_piece(text);
  write_error_piece("\n");
  end_run(STATUS_RUNTIME);
}

void out_of_memory(const char* text) {
  const char* system_text = std::strerror(errno);
  check_report_guard();
  write_error_piece("Operating system error: ");
  write_error_piece(system_text);
  write_error_piece("\n");
  write_error_piece(text);
  write_error_piece("\n");
  end_run(STATUS_NO_OPEN);
}

void internal_error(const char* text) {
  check_report_guard();
  if (statement != 0) write_locus();
  write_error_piece("Internal Error: ");
  write_error_piece(text);
  write_error_piece("\n");
  end_run(STATUS_INTERNAL);
}

void reset_for_tests() {
  statement = 0;
  report_begun = false;
  ending = false;
  end_of_run = nullptr;
}

}  // namespace stop
