// Runs the built tool as a child process with chosen standard streams and
// collects what it writes, for byte-for-byte end-to-end checks.
#pragma once

#include <string>
#include <vector>

namespace e2e {

enum class in_kind { pipe, file, closed, empty_file };
enum class out_kind { pipe, file, pty, dev_full, closed };

struct tool_options {
  std::vector<std::string> args;  // after the program name
  std::string input;              // bytes on standard input
  in_kind in = in_kind::pipe;
  out_kind out = out_kind::pipe;
  std::string cwd;                // empty: the test's current directory
  bool err_to_out = false;        // standard error into the same pipe as standard output
  int timeout_seconds = 60;
};

struct tool_result {
  std::string out;  // standard output (for a pty: what the terminal got)
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

tool_result run_tool(const tool_options& opt);

/// A child whose streams the test drives step by step.
struct live_tool {
  int pid = -1;
  int in_fd = -1;   // write end of its standard input
  int out_fd = -1;  // read end of its standard output (pipe or pty master)
  int err_fd = -1;  // read end of its standard error
};

live_tool start_tool(const std::vector<std::string>& args, out_kind out, const std::string& cwd);
/// Reads what fd delivers within wait_ms milliseconds of quiet.
std::string read_for(int fd, int wait_ms);
/// Closes standard input, collects the rest and waits for the end.
tool_result finish_tool(live_tool& t, const std::string& more_input = "");

/// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

}  // namespace e2e
