// Every way a run ends: the stop with text, the reports on standard error and
// the one exit path that runs the end-of-run flush.
#pragma once

#include <cstddef>

namespace stop {

/// Exit statuses of the process.
enum exit_status : int {
  STATUS_NORMAL = 0,    ///< normal end, and the stop with text
  STATUS_NO_OPEN = 1,   ///< binary file cannot be opened; working memory refused
  STATUS_RUNTIME = 2,   ///< run-time error report
  STATUS_INTERNAL = 3,  ///< internal error report
  STATUS_GUARD = 4,     ///< a report failed while it was being written
};

/// Classes of error condition a failing console or file step hands over.
enum error_class {
  ERROR_END,         ///< no more input, or buffered bytes refused while making room for a piece
  ERROR_OS,          ///< a system call failed; the message is the system's text for its errno
  ERROR_BAD_ACTION,  ///< a write to a file that could only be opened for reading
  ERROR_READ_VALUE,  ///< an answer that does not fit its item; the reader supplies the text
};

/// Source name shown in the locus line.
inline constexpr const char* SOURCE_NAME = "quelmorn.v2";

/// Sets the statement number that the next report's locus line shows.
void set_statement(int number);
/// The statement being executed; 0 when none is known.
int current_statement();

/// Registers the end-of-run flush. It may raise the status (never lower it).
void register_end_of_run(void (*flush)(int& status));

/// Stop with text: "STOP ", the text (len characters, one write each), line feed; status 0.
[[noreturn]] void stop_with_text(const char* text, size_t len);

/// Run-time error report for the current statement; status 2. message may be
/// null: then "End of file" for ERROR_END and strerror(err) for ERROR_OS.
[[noreturn]] void runtime_error(error_class cls, const char* message, int err = 0);

/// Out-of-memory report with the system's text for the current errno; status 1.
[[noreturn]] void out_of_memory(const char* text);

/// Internal error report, with the locus line when a statement is known; status 3.
[[noreturn]] void internal_error(const char* text);

/// Ends the process through the normal exit path: the end-of-run flush, then exit.
[[noreturn]] void end_run(int status);

/// Writes one piece to standard error at once; a failure is ignored.
void write_error_piece(const char* text, size_t len);
void write_error_piece(const char* text);

/// Test hook: clears the report guard and the statement, unregisters the flush.
void reset_for_tests();

}  // namespace stop

/// A broken invariant of the console or file layer; kept on in release builds.
#define QUELMORN_CHECK(cond, text) \
  do {                             \
    if (!(cond)) ::stop::internal_error(text); \
  } while (0)
