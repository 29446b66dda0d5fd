// The tool's fixed texts as the tests and fuzzers expect them, built in one
// place. The system's text for an error number comes from the seam, so that
// the same tables hold on every platform.
#pragma once

#include <string>

#include "platform/system.h"

namespace expected {

inline const std::string PROMPT_Y = "Enter ymin and ymax in degrees: ";
inline const std::string PROMPT_X = "Enter xmin and xmax in degrees: ";
inline const std::string PROMPT_HEADER = "Does file have a header record 1=yes: ";
inline const std::string PROMPTS = PROMPT_Y + PROMPT_X + PROMPT_HEADER;

inline const std::string QUESTION = " Please enter another name or same if ok to overwrite\r\n";

/// What a stop with text writes.
inline std::string stop_text(const std::string& text) { return "STOP " + text + "\n"; }
inline const std::string USAGE_STOP = stop_text("Usage quelmorn.v2 infile(binary) outfile (asc)");

/// What the binary stream routines write when an open fails, for the path as cut.
inline std::string cant_open(const std::string& path) { return "cant open " + path + "\n"; }

// The messages of run-time error reports that are the tool's own words.
inline const std::string END_OF_FILE = "End of file";
inline const std::string READ_ONLY = "Cannot write to file opened for READ";
inline const std::string SAME_FILE = "Output file is the input file";
inline const std::string IN_USE = "Output file is in use";

// The reader's messages for a value that does not fit item n (from 1) of its read.
inline std::string bad_real(int item) { return "Bad real number in item " + std::to_string(item) + " of list input"; }
inline std::string bad_integer(int item) { return "Bad integer for item " + std::to_string(item) + " in list input"; }
inline std::string integer_overflow(int item) { return "Integer overflow while reading item " + std::to_string(item); }
inline std::string zero_repeat(int item) {
  return "Zero repeat count in item " + std::to_string(item) + " of list input";
}
inline std::string repeat_overflow(int item) {
  return "Repeat count overflow in item " + std::to_string(item) + " of list input";
}
inline std::string bad_string(int item) { return "Invalid string input in item " + std::to_string(item); }
inline const std::string RANGE_ERROR = "Range error during floating point read";

/// The platform's text for an error number, as the reports show it.
inline std::string system_text(int err) { return platform::sys.error_text(err); }

/// The report of working memory refused, with the error number the run saw.
inline std::string out_of_memory(int err) {
  return "Operating system error: " + system_text(err) + "\nMemory allocation failed\n";
}

inline std::string locus(int statement) {
  return "At line " + std::to_string(statement) + " of file quelmorn.v2\n";
}

/// The line of an internal error report, after its locus line when the statement is known.
inline std::string internal_error(const std::string& text) { return "Internal Error: " + text + "\n"; }

/// The error line alone: what the end-of-run flush writes for a loss.
inline std::string error_line(const std::string& message) { return "Orvane runtime error: " + message + "\n"; }

/// A run-time error report: the locus line and the error line.
inline std::string report(int statement, const std::string& message) {
  return locus(statement) + error_line(message);
}

/// The end-of-run flush's line for bytes or a close the system refused.
inline std::string lost(int err) { return error_line(system_text(err)); }

/// The notice that the output name exists (its first 30 characters) and the question.
inline std::string notice(const std::string& name) {
  return " File " + (name + std::string(30, ' ')).substr(0, 30) + " exists\r\n" + QUESTION;
}

/// The closing message for a name of at most 72 characters.
inline std::string closing(const std::string& name) {
  return " Output file is " + name + std::string(72 - name.size(), ' ') + "\r\n";
}

/// The header line of the text grid file for infile.
inline std::string header_line(const std::string& infile) {
  std::string field = infile.substr(0, 24);
  field.resize(24, ' ');
  return "#quelmorn.v2 converts " + field + " to ascii\r\n";
}

/// Splits a run-time error report into its statement and message; false when
/// text is not exactly one such report.
inline bool parse_report(const std::string& text, int& statement, std::string& message) {
  static const std::string head = "At line ";
  static const std::string mid = " of file quelmorn.v2\nOrvane runtime error: ";
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t digits = head.size();
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == head.size() || digits - head.size() > 3) return false;
  statement = std::stoi(text.substr(head.size(), digits - head.size()));
  if (text.compare(digits, mid.size(), mid) != 0) return false;
  const size_t m = digits + mid.size();
  const size_t nl = text.find('\n', m);
  if (nl == std::string::npos || nl + 1 != text.size()) return false;
  message = text.substr(m, nl - m);
  return true;
}

}  // namespace expected
