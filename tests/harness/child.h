// Runs the built tool (or another program) as a child process with chosen
// standard streams and collects what it writes, for byte-for-byte end-to-end
// checks.
//
// QUELMORN_TOOL names the tool to run instead of the built one, and
// QUELMORN_TOOL_COMMAND, when set, is a command put before it, its words
// split at blanks ("qemu-aarch64 -L /usr/aarch64-linux-gnu", "wine"), so
// that the same tables run another build of the tool; unset, it is the
// emulator a cross build was configured with, if any. The cases that need
// this process's own view of the child (a terminal, /dev/full, closed
// streams, mounts, its read calls) skip under such a command.
#pragma once

#include <string>
#include <vector>

namespace harness {

enum class in_kind { pipe, file, closed, empty_file };
/// reader_gone: a pipe whose read end is closed before the child starts, as
/// when the program reading the tool's output has quit.
enum class out_kind { pipe, file, pty, dev_full, closed, reader_gone };

/// One child: what it runs, its streams, where and under what limits.
/// Every member has its default, so that a caller names only what differs.
struct tool_options {
  std::vector<std::string> args = {};  // after the program name
  std::string input = {};              // bytes on standard input
  in_kind in = in_kind::pipe;
  out_kind out = out_kind::pipe;
  std::string cwd = {};                // empty: the test's current directory
  bool err_to_out = false;             // standard error into the same pipe as standard output
  int timeout_seconds = 60;
  /// Not empty: this program (looked up on PATH) and its arguments run
  /// instead of the tool; args is then ignored.
  std::vector<std::string> command = {};
  /// Nonzero: the child's file size limit in bytes (ulimit -f), set between
  /// fork and exec so that this process is never under it.
  unsigned long long file_size_limit = 0;
  /// The child starts with SIGXFSZ ignored; otherwise with its default
  /// action, which ends a process at a write past the limit, as a shell
  /// starts its commands.
  bool ignore_sigxfsz = false;
};

struct tool_result {
  std::string out;  // standard output (for a pty: what the terminal got)
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

/// Runs the child opt describes to its end, opt.input on its standard input.
tool_result run_tool(const tool_options& opt);

/// Did the command prefix (wine) fail to start the program? True for a run
/// that ended with status 1 and wrote nothing on either stream. Wine runs
/// with its debug channels off, so its failed start (the loader's, before
/// the program's first instruction) says nothing; the tool itself never
/// ends so, since each of its status-1 endings writes its report on
/// standard error first, and the rows whose standard error is closed run
/// only natively. run_tool repeats such a run of the tool under a command
/// prefix, at most twice, and logs each repeat on standard error and in the
/// file QUELMORN_REPEAT_LOG names; a run that went wrong the same way three
/// times stands.
bool wine_never_started(const tool_result& r);

/// The command that runs the tool: the prefix words, then the tool's path.
std::vector<std::string> tool_command();

/// Is the tool run through a command prefix?
bool tool_prefixed();

/// Does a program started with descriptor fd closed find it open as it
/// runs? True where something loaded into every program opens a file before
/// main (a library preloaded to fake the time, say): a tool started with that
/// stream closed then finds a stranger's file on it, and a closed-stream case
/// cannot show what it guards. False where it stays closed, as it should, or
/// where /proc cannot tell.
bool descriptor_open_at_start(int fd);

/// Why a program started with descriptor fd closed finds it open: the
/// message for GTEST_SKIP.
std::string descriptor_taken_reason(int fd);

/// The command that runs one of this build's own programs (the sample-grid
/// tool): under the emulator a cross build was configured with, if any,
/// whatever QUELMORN_TOOL_COMMAND says.
std::vector<std::string> built_program_command(const std::string& program);

/// Is the tool a Windows program (run under wine)? Read from the program
/// file itself, whose first bytes are "MZ".
bool tool_is_windows();

/// Skips the current test unless the tool is a Windows program.
#define SKIP_UNLESS_WINDOWS_TOOL()                                                         \
  do {                                                                                     \
    if (!::harness::tool_is_windows()) GTEST_SKIP() << "only the Windows tool has this"; \
  } while (0)

/// Skips the current test when the tool is a Windows program.
#define SKIP_FOR_WINDOWS_TOOL(why)                                                         \
  do {                                                                                     \
    if (::harness::tool_is_windows()) GTEST_SKIP() << "not for the Windows tool: " << why; \
  } while (0)

/// Skips the current test when the tool runs through a command prefix.
#define SKIP_UNDER_TOOL_PREFIX(why)                                                              \
  do {                                                                                           \
    if (::harness::tool_prefixed()) GTEST_SKIP() << "needs the tool as a native child: " << why; \
  } while (0)

/// A child whose streams the test drives step by step.
struct live_tool {
  int pid = -1;
  int in_fd = -1;   // write end of its standard input, when it is a pipe
  int out_fd = -1;  // read end of its standard output (pipe or pty master)
  int err_fd = -1;  // read end of its standard error
  int timeout_seconds = 60;
};

/// Starts the child opt describes and leaves its streams to the test; its
/// standard input and output may be anything but files (opt.input is not
/// sent: the test writes to in_fd).
live_tool start_tool(const tool_options& opt);

/// Why no pseudo-terminal can be opened here (a test bed without /dev/pts);
/// empty when one can.
std::string pseudo_terminal_unavailable();

/// Skips a test that runs the tool on a pseudo-terminal where there is none.
#define SKIP_WITHOUT_PSEUDO_TERMINAL()                                                            \
  do {                                                                                            \
    const std::string why_no_terminal = ::harness::pseudo_terminal_unavailable();                 \
    if (!why_no_terminal.empty()) GTEST_SKIP() << "no pseudo-terminal here: " << why_no_terminal; \
  } while (0)

/// Why this system does not let a test read a child's current system call
/// (/proc/PID/syscall: missing, or refused to a parent); empty when it does.
std::string syscall_watch_unavailable();

/// Skips a test that watches the child's read calls where they cannot be seen.
#define SKIP_WITHOUT_SYSCALL_WATCH()                                                      \
  do {                                                                                    \
    const std::string why_unavailable = ::harness::syscall_watch_unavailable();           \
    if (!why_unavailable.empty())                                                         \
      GTEST_SKIP() << "the child's system call cannot be read here: " << why_unavailable; \
  } while (0)

/// Waits until the child sits in a read call on its standard input with
/// none of it left unread, so that it has written all it will write before
/// more input comes; false when that does not happen within the deadline.
bool wait_until_waiting_for_input(const live_tool& t, int timeout_seconds = 60);

/// Reads what the child's standard output holds now, without waiting.
std::string read_available(int fd);

/// Reads from fd until at least n bytes came or the deadline passed.
std::string read_at_least(int fd, size_t n, int timeout_seconds = 60);

/// Closes standard input after more_input, collects the rest and waits for
/// the end, within the child's timeout.
tool_result finish_tool(live_tool& t, const std::string& more_input = "");

}  // namespace harness
