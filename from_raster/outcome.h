// What a step of the program hands back: success, or the exit status and
// the one line that says why. Every report of the program is built as one of
// these and written once, by main.
#pragma once

#include <string>

namespace from_raster {

/// The program's own exit statuses; a failing run of the tool passes the
/// tool's own status on instead.
enum exit_status : int {
  STATUS_DONE = 0,
  STATUS_FAILED = 1,    // the raster, a band, a file of ours, an existing output
  STATUS_USAGE = 2,     // the command line
  STATUS_INTERNAL = 3,  // a count the conversion must keep did not hold
};

struct outcome {
  int status = STATUS_DONE;
  /// The report without the program's name; empty when the report has
  /// already been written (the tool's own, on the shared standard error).
  std::string message;

  bool ok() const { return status == STATUS_DONE; }
};

inline outcome fail(int status, std::string message) { return {status, std::move(message)}; }

}  // namespace from_raster
