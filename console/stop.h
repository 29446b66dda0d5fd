// Every way a run ends: the stop with text, the reports on standard error and
// the one exit path that runs the end-of-run flush.
#pragma once

#include <cstddef>

namespace stop {

/// Exit statuses of the process.
enum exit_status : int {
  STATUS_NORMAL = 0,       ///< normal end, and the stop with text
  STATUS_NO_RESOURCE = 1,  ///< the system refused what the run needs: the binary file's open, or working memory
  STATUS_RUNTIME = 2,      ///< run-time error report
  STATUS_INTERNAL = 3,     ///< internal error report
  STATUS_GUARD = 4,        ///< a report failed while it was being written
};

/// Classes of error condition a failing console or file step hands over.
enum error_class {
  ERROR_END,         ///< no more input, or buffered bytes refused while making room for a piece
  ERROR_OS,          ///< a system call failed; the message is the system's text for its errno
  ERROR_BAD_ACTION,  ///< a write to a file that could only be opened for reading
  ERROR_SAME_FILE,   ///< the text grid file is the binary grid file, which the cut would destroy
  ERROR_IN_USE,      ///< another run holds the text grid file's lock
  ERROR_READ_VALUE,  ///< an answer that does not fit its item; the reader supplies the text
};

/// The steps of the conversion run that can end it; the number is what the
/// locus line shows.
enum statement : int {
  STMT_NONE = 0,            ///< no step known yet
  STMT_EXISTS = 21,         ///< existence test of the output name
  STMT_NOTICE = 23,         ///< "File ... exists"
  STMT_ASK_NAME = 24,       ///< the overwrite question
  STMT_READ_NAME = 25,      ///< the new name
  STMT_OPEN = 27,           ///< opening the text grid file
  STMT_HEADER = 28,         ///< its header line
  STMT_ASK_Y = 32,          ///< latitude prompt
  STMT_READ_Y = 33,         ///< ymin, ymax
  STMT_ASK_X = 35,          ///< longitude prompt
  STMT_READ_X = 36,         ///< xmin, xmax
  STMT_ASK_HEADER = 42,     ///< header record prompt
  STMT_READ_HEADER = 44,    ///< the header answer
  STMT_DATA_LINE = 54,      ///< one data line per node
  STMT_CLOSING = 57,        ///< "Output file is ..."
};

/// Sets the statement that the next report's locus line shows.
void set_statement(statement s);

/// Registers the end-of-run flush. It may raise the status (never lower it).
void register_end_of_run(void (*flush)(int& status));

/// Stop with text: "STOP ", the text (len characters, one write each), line feed; status 0.
[[noreturn]] void stop_with_text(const char* text, size_t len);

/// Run-time error report for the current statement; status 2. The message
/// is the class's own: "End of file", the system's text for err, or the
/// fixed texts of the read-only, same-file and in-use refusals.
[[noreturn]] void runtime_error(error_class cls, int err = 0);

/// Run-time error report for an answer that does not fit its item, with the
/// reader's text; status 2.
[[noreturn]] void read_value_error(const char* text);

/// A loss found by the end-of-run flush: the error line with the system's
/// text for err, no locus line; a status 0 becomes 2, any other is kept.
/// Returns, so that the flush can go on closing.
void lost_at_end(int err, int& status);

/// Out-of-memory report, "Memory allocation failed", with the system's text
/// for err, the error of the refused request; status 1.
[[noreturn]] void out_of_memory(int err);

/// Internal error report, with the locus line when a statement is known; status 3.
[[noreturn]] void internal_error(const char* text);

/// Ends the process through the normal exit path: the end-of-run flush, then exit.
[[noreturn]] void end_run(int status);

/// Writes one piece to standard error at once; a failure is ignored.
void write_error_piece(const char* text, size_t len);
void write_error_piece(const char* text);

}  // namespace stop

/// A broken invariant of the console or file layer; kept on in release builds.
#define QUELMORN_CHECK(cond, text) \
  do {                             \
    if (!(cond)) ::stop::internal_error(text); \
  } while (0)
