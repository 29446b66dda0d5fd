// Whole runs with failures injected through the system-call seam: every
// fault branch of the file channel, the console and the run, one row each,
// with the exact standard error, status, standard output and file it leaves.
// Each run goes in a child process, so that what a run leaves when it ends
// early (its grid buffer, open streams, module state) ends with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "conversion/run.h"
#include "harness/expected.h"
#include "harness/grid_file.h"
#include "harness/layout.h"
#include "harness/scratch.h"
#include "harness/scripted.h"

namespace {

using expected::closing;
using expected::header_line;
using expected::lost;
using expected::notice;
using expected::PROMPT_Y;
using expected::PROMPTS;
using expected::report;
using expected::system_text;
using harness::refusal;

const std::string ABSENT = "(no file)";
const std::string OLD = "old content";
// in.bin holds 1, 2, 3; these answers give three nodes in a row.
const std::string ANSWERS = "0 0\n0 0.2\n0\n";
const std::string AGAIN = "out.txt\n" + ANSWERS;  // after the notice: the same name

std::string three_nodes(bool values = true) {
  const reference::grid_shape g = reference::shape(0.0f, 0.2f, 0.0f, 0.0f);
  return layout::reference_file("in.bin", g, 0.0f, 0.0f,
                                [&](int64_t k) { return values ? static_cast<float>(k + 1) : 0.0f; });
}

struct row {
  const char* what;
  std::string old = ABSENT;  ///< out.txt before the run
  std::string infile = "in.bin";
  std::string answers = ANSWERS;
  bool stdin_closed = false;  ///< descriptor 0 closed, so the open gets it
  bool terminal = false;
  std::vector<refusal> refusals = {};
  std::function<void(harness::script&)> adjust = nullptr;
  std::string err;
  int status;
  std::string out;
  std::string file;  ///< out.txt after the run
  std::vector<std::pair<harness::entry, int>> made = {};  ///< calls of these entries, when they matter
  std::vector<size_t> file_calls = {};  ///< the bytes offered by each write to the file, when it matters
};

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const float z[3] = {1.0f, 2.0f, 3.0f};
    harness::write_file(dir.path("in.bin"), harness::little_endian(z, 3));
  }

  // Runs the tool's run in a child under the row's script and checks all it left.
  void check(const row& r) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(dir.path("out.txt"));
    if (r.old != ABSENT) harness::write_file(dir.path("out.txt"), r.old);
    harness::script s;
    s.in.data = r.answers;
    s.terminal = r.terminal;
    s.to_file.pass_through = true;  // the file gets what the script lets through
    s.refusals = r.refusals;
    if (r.adjust != nullptr) r.adjust(s);
    std::string prog = "quelmorn.v2", in = r.infile, out = "out.txt";
    char* argv[] = {prog.data(), in.data(), out.data(), nullptr};
    const std::string where = dir.path();
    const bool close_stdin = r.stdin_closed;
    const harness::child_ending e = harness::run_in_child(s, [&] {
      if (chdir(where.c_str()) != 0) _exit(125);
      if (close_stdin) ::close(0);
      conversion::run(3, argv);
    });
    EXPECT_EQ(e.err, r.err);
    EXPECT_EQ(e.status, r.status);
    EXPECT_EQ(e.out, r.out);
    if (r.file == ABSENT) {
      EXPECT_FALSE(harness::file_exists(dir.path("out.txt")));
    } else {
      EXPECT_EQ(harness::read_file(dir.path("out.txt")), r.file);
    }
    for (const auto& [call, times] : r.made) EXPECT_EQ(e.made[call], times) << "calls of entry " << call;
    if (!r.file_calls.empty()) {
      EXPECT_EQ(e.file_calls, r.file_calls);
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where)) names.insert(entry.path().filename());
    std::set<std::string> expected_names = {"in.bin"};
    if (r.file != ABSENT) expected_names.insert("out.txt");
    EXPECT_EQ(names, expected_names);
  }

  harness::scratch_dir dir;
};

// Opening the text grid file: the refusals for lack of access fall back to
// reading only, then writing only; any other refusal ends the run at once.
TEST_F(InjectedFaults, OpeningTheTextGridFile) {
  const row rows[] = {
      {.what = "writing only, after two refusals for access",
       .refusals = {{harness::OPEN, 0, EACCES}, {harness::OPEN, 1, EACCES}},
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(),
       .made = {{harness::OPEN, 3}}},
      {.what = "writing only, after the other two kinds of access refusal",
       .refusals = {{harness::OPEN, 0, EPERM}, {harness::OPEN, 1, EROFS}},
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(),
       .made = {{harness::OPEN, 3}}},
      {.what = "reading only: refused at the header line, the file untouched",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::OPEN, 0, EACCES}},
       .err = report(28, expected::READ_ONLY), .status = 2, .out = notice("out.txt"),
       .file = OLD, .made = {{harness::OPEN, 2}}},
      {.what = "every way refused",
       .refusals = {{harness::OPEN, -1, EACCES}},
       .err = report(27, system_text(EACCES)), .status = 2, .out = "", .file = ABSENT, .made = {{harness::OPEN, 3}}},
      {.what = "a refusal not for access: no fallback",
       .refusals = {{harness::OPEN, 0, EMFILE}},
       .err = report(27, system_text(EMFILE)), .status = 2, .out = "", .file = ABSENT, .made = {{harness::OPEN, 1}}},
      {.what = "reading only fails otherwise: no third try",
       .refusals = {{harness::OPEN, 0, EACCES}},
       .err = report(27, system_text(ENOENT)), .status = 2, .out = "", .file = ABSENT, .made = {{harness::OPEN, 2}}},
      {.what = "a typed NUL in the new name",
       .old = OLD, .answers = std::string("a\0b\n", 4) + ANSWERS,
       .err = report(27, system_text(EINVAL)), .status = 2, .out = notice("out.txt"), .file = OLD,
       .made = {{harness::OPEN, 0}}},
      {.what = "opened as descriptor 0, moved above the standard ones",
       .stdin_closed = true,
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "the move above the standard descriptors refused",
       .stdin_closed = true, .refusals = {{harness::MOVE_ABOVE_STANDARD, 0, EMFILE}},
       .err = report(27, system_text(EMFILE)), .status = 2, .out = "", .file = ""},
      {.what = "the facts of the open file refused",
       .refusals = {{harness::DESCRIBE, 0, EIO}},
       .err = report(27, system_text(EIO)), .status = 2, .out = "", .file = ""},
  };
  for (const row& r : rows) check(r);
}

// The header line: old bytes are cut before it and after it; a refused cut
// is reported only for a regular file that had bytes to lose.
TEST_F(InjectedFaults, CuttingAroundTheHeaderLine) {
  const row rows[] = {
      {.what = "the first cut refused",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::TRUNCATE, 0, EPERM}},
       .err = report(28, system_text(EPERM)), .status = 2, .out = notice("out.txt"), .file = OLD},
      {.what = "the cut after the header line refused",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::TRUNCATE, 1, EPERM}},
       .err = report(28, system_text(EPERM)), .status = 2, .out = notice("out.txt"), .file = header_line("in.bin")},
      {.what = "the position after the header line not given",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::SEEK, 1, EIO}},
       .err = report(28, system_text(EIO)), .status = 2, .out = notice("out.txt"), .file = header_line("in.bin")},
      {.what = "the header line refused, then its position: the line goes with the report",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::SEEK, 1, EIO}},
       .adjust = [](harness::script& s) {
         s.to_file.fail_at = 0;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = report(28, system_text(EIO)), .status = 2, .out = notice("out.txt"), .file = ""},
      {.what = "a device that holds bytes refuses every cut: not reported",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::TRUNCATE, -1, EINVAL}},
       .adjust = [](harness::script& s) {
         s.describe_as_set = true;
         s.describe_as = {false, 11};
       },
       .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"), .file = three_nodes()},
      // A pipe's size is what waits in it to be read: no old bytes to cut.
      {.what = "a pipe that holds bytes is neither positioned nor cut",
       .old = OLD, .answers = AGAIN,
       .refusals = {{harness::SEEK, -1, ESPIPE}, {harness::TRUNCATE, -1, EINVAL}},
       .adjust = [](harness::script& s) {
         s.describe_as_set = true;
         s.describe_as = {false, 11};
       },
       .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "the header line refused, then the cut after it: one report for the one loss",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::TRUNCATE, 1, ENOSPC}},
       .adjust = [](harness::script& s) {
         s.to_file.fail_at = 0;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = report(28, system_text(ENOSPC)), .status = 2, .out = notice("out.txt"), .file = ""},
  };
  for (const row& r : rows) check(r);
}

// The lock that keeps two runs out of one file: taken before the first cut,
// so a run that finds it held (EAGAIN, or EACCES, which POSIX allows and
// network file systems give) leaves the other run's file alone. Any other
// refusal is a file system that cannot keep the lock, and the run goes on
// without one.
TEST_F(InjectedFaults, TheLockOfTheTextGridFile) {
  const std::string longer_than_the_grid(1000, 'x');
  std::vector<row> rows;
  for (int held : {EAGAIN, EACCES}) {
    rows.push_back({.what = "held by another: refused at the header line, the file untouched",
                    .old = OLD, .answers = AGAIN, .refusals = {{harness::LOCK, 0, held}},
                    .err = report(28, expected::IN_USE), .status = 2, .out = notice("out.txt"), .file = OLD});
    rows.push_back({.what = "held by another, on a file this run created: nothing written",
                    .refusals = {{harness::LOCK, 0, held}},
                    .err = report(28, expected::IN_USE), .status = 2, .out = "", .file = ""});
  }
  for (int none_here : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, EIO}) {
    rows.push_back({.what = "no lock to be had on this file system: the run goes on",
                    .old = OLD, .answers = AGAIN, .refusals = {{harness::LOCK, 0, none_here}},
                    .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"),
                    .file = three_nodes()});
  }
  rows.push_back({.what = "a device is not locked, so two runs may share it",
                  .old = OLD, .answers = AGAIN, .refusals = {{harness::LOCK, -1, EAGAIN}},
                  .adjust = [](harness::script& s) {
                    s.describe_as_set = true;
                    s.describe_as = {false, 11};
                  },
                  .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"),
                  .file = three_nodes()});
  rows.push_back({.what = "the output is the input, and another run holds its lock: the same file is said first",
                  .old = OLD, .infile = "out.txt", .answers = AGAIN, .refusals = {{harness::LOCK, 0, EAGAIN}},
                  .err = report(28, expected::SAME_FILE), .status = 2, .out = notice("out.txt"), .file = OLD});
  rows.push_back({.what = "what the file holds cannot be told under the lock",
                  .old = OLD, .answers = AGAIN, .refusals = {{harness::DESCRIBE, 1, EIO}},
                  .err = report(28, system_text(EIO)), .status = 2, .out = notice("out.txt"), .file = OLD});
  // Bytes at the open, emptied by the run that held the lock until then:
  // nothing to cut, and the header line waits in the buffer with the rest.
  rows.push_back({.what = "a file emptied before the lock is not cut",
                  .old = "", .answers = AGAIN,
                  .adjust = [](harness::script& s) {
                    s.describe_as_set = true;
                    s.describe_as = {true, 11};
                    s.describe_as_calls = 1;
                  },
                  .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"),
                  .file = three_nodes(), .made = {{harness::TRUNCATE, 0}}, .file_calls = {153}});
  // Empty at the open, filled by the run that held the lock until then.
  rows.push_back({.what = "what the file holds is looked at again under the lock",
                  .old = longer_than_the_grid, .answers = AGAIN,
                  .adjust = [](harness::script& s) {
                    s.describe_as_set = true;
                    s.describe_as = {true, 0};
                    s.describe_as_calls = 1;
                  },
                  .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"),
                  .file = three_nodes()});
  for (const row& r : rows) {
    SCOPED_TRACE(system_text(r.refusals.empty() ? 0 : r.refusals[0].err));
    check(r);
  }
}

// The writes of the file and of standard output: interrupted and short
// calls are continued; a call that takes nothing is a failure (EIO).
TEST_F(InjectedFaults, WriteCalls) {
  const row rows[] = {
      {.what = "the file's writes short and interrupted",
       .adjust = [](harness::script& s) {
         s.to_file.max_per_call = 5;
         s.to_file.interrupt_each = true;
       },
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "a terminal's writes short and interrupted", .terminal = true,
       .adjust = [](harness::script& s) {
         s.to_out.max_per_call = 3;
         s.to_out.interrupt_each = true;
       },
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "the file's last block taken as nothing",
       .adjust = [](harness::script& s) { s.to_file.zero_at = 0; },
       .err = lost(EIO), .status = 2, .out = PROMPTS + closing("out.txt"), .file = ""},
      {.what = "the closing message taken as nothing by a terminal", .terminal = true,
       .adjust = [](harness::script& s) { s.to_out.zero_at = 3; },  // after the three prompts
       .err = report(57, system_text(EIO)), .status = 2,
       .out = PROMPTS + closing("out.txt").substr(0, 88),  // the kept text, tried again by the flush
       .file = three_nodes()},
      // Partial, then refused: what was not taken is kept, in order.
      {.what = "a prompt taken in part, then refused: the rest leaves with the next prompt",
       .adjust = [](harness::script& s) {
         s.to_out.partial = {{0, 5}};
         s.to_out.fail_at = 1;
         s.to_out.fail_errno = EIO;
       },
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "a terminal's closing text taken in part, then refused", .terminal = true,
       .adjust = [](harness::script& s) {
         s.to_out.partial = {{3, 10}};
         s.to_out.fail_at = 4;
         s.to_out.fail_errno = EIO;
       },
       .err = report(57, system_text(EIO)), .status = 2, .out = PROMPTS + closing("out.txt").substr(0, 88),
       .file = three_nodes()},
      {.what = "a terminal's line end taken one byte, then refused", .terminal = true,
       .adjust = [](harness::script& s) {
         s.to_out.partial = {{4, 1}};
         s.to_out.fail_at = 5;
         s.to_out.fail_errno = EIO;
       },
       .err = report(57, system_text(EIO)), .status = 2, .out = PROMPTS + closing("out.txt").substr(0, 89),
       .file = three_nodes()},
      {.what = "the file's last block taken in part, then refused",
       .adjust = [](harness::script& s) {
         s.to_file.partial = {{0, 100}};
         s.to_file.fail_at = 1;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = lost(ENOSPC), .status = 2, .out = PROMPTS + closing("out.txt"), .file = three_nodes().substr(0, 100),
       .file_calls = {153, 53}},
  };
  for (const row& r : rows) check(r);
}

// The end of the run: the close is checked, its loss reported in a line of
// its own that turns a normal end into status 2 and keeps any other status,
// also after a complete report.
TEST_F(InjectedFaults, TheEndOfTheRun) {
  const row rows[] = {
      {.what = "the close refused",
       .refusals = {{harness::CLOSE, 0, EIO}},
       .err = lost(EIO), .status = 2, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "the close refused after the last block was: one line",
       .refusals = {{harness::CLOSE, 0, EIO}},
       .adjust = [](harness::script& s) {
         s.to_file.fail_from = 0;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = lost(ENOSPC), .status = 2, .out = PROMPTS + closing("out.txt"), .file = ""},
      {.what = "the close refused after the input file could not be opened: status 1 kept",
       .infile = "missing.bin", .refusals = {{harness::CLOSE, 0, EIO}},
       .err = expected::cant_open("missing.bin") + lost(EIO), .status = 1, .out = PROMPTS,
       .file = header_line("missing.bin")},
      {.what = "the last block refused after End of file at the latitudes",
       .answers = "",
       .adjust = [](harness::script& s) {
         s.to_file.fail_from = 0;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = report(33, expected::END_OF_FILE) + lost(ENOSPC), .status = 2, .out = PROMPT_Y, .file = ""},
      {.what = "the close refused after End of file at the latitudes",
       .answers = "", .refusals = {{harness::CLOSE, 0, EIO}},
       .err = report(33, expected::END_OF_FILE) + lost(EIO), .status = 2, .out = PROMPT_Y,
       .file = header_line("in.bin")},
  };
  for (const row& r : rows) check(r);
}

// Standard input and the binary grid file.
TEST_F(InjectedFaults, ReadingTheAnswersAndTheGrid) {
  const row rows[] = {
      {.what = "standard input refused at the latitudes",
       .adjust = [](harness::script& s) { s.in.faults = {{0, EIO}}; },
       .err = report(33, system_text(EIO)), .status = 2, .out = PROMPT_Y, .file = header_line("in.bin")},
      {.what = "standard input refused at the new name",
       .old = OLD, .answers = AGAIN,
       .adjust = [](harness::script& s) { s.in.faults = {{0, EIO}}; },
       .err = report(25, system_text(EIO)), .status = 2, .out = notice("out.txt"), .file = OLD},
      {.what = "standard input interrupted",
       .adjust = [](harness::script& s) { s.in.faults = {{0, EINTR}, {1, EINTR}}; },
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes()},
      {.what = "the grid file's open refused",
       .refusals = {{harness::FOPEN, 0, EACCES}},
       .err = expected::cant_open("in.bin"), .status = 1, .out = PROMPTS, .file = header_line("in.bin")},
      {.what = "the grid file's reads refused: the values stay zero",
       .refusals = {{harness::FREAD, -1, EIO}},
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(false)},
  };
  for (const row& r : rows) check(r);
}

// Each console write on a terminal, in the order the dialogue makes them,
// with the statement it belongs to. Refused, a message line's text or line
// end is reported under its statement and the text stays for the end-of-run
// flush; a refused prompt is not reported and leaves with the next output.
// An internal error raised inside each write shows the statement in force
// there, prompts included.
TEST_F(InjectedFaults, ConsoleWritesOnATerminalCarryTheirStatements) {
  const std::string full = notice("out.txt") + PROMPTS + closing("out.txt");
  struct console_write {
    int statement;
    size_t end;  ///< where its bytes end in full
    bool line_end;
    bool prompt;
  } const writes[] = {
      {23, 43, false, false}, {23, 45, true, false},  {24, 98, false, false}, {24, 100, true, false},
      {32, 132, false, true}, {35, 164, false, true}, {42, 202, false, true}, {57, 290, false, false},
      {57, 292, true, false},
  };
  size_t start = 0;
  for (int call = 0; call < static_cast<int>(std::size(writes)); ++call) {
    const console_write& w = writes[call];
    const std::string file = w.statement < 32 ? OLD : w.statement < 57 ? header_line("in.bin") : three_nodes();
    const std::string what = "console write " + std::to_string(call) + " (statement " + std::to_string(w.statement) + ")";
    SCOPED_TRACE(what);
    const std::string kept = full.substr(0, w.line_end ? start : w.end);
    if (w.prompt) {
      check({.what = "refused prompt", .old = OLD, .answers = AGAIN, .terminal = true,
             .adjust = [call](harness::script& s) {
               s.to_out.fail_at = call;
               s.to_out.fail_errno = EIO;
             },
             .err = "", .status = 0, .out = full, .file = three_nodes()});
    } else {
      check({.what = "refused message line", .old = OLD, .answers = AGAIN, .terminal = true,
             .adjust = [call](harness::script& s) {
               s.to_out.fail_at = call;
               s.to_out.fail_errno = EIO;
             },
             .err = report(w.statement, system_text(EIO)), .status = 2, .out = full.substr(0, w.line_end ? start : w.end),
             .file = file});
    }
    check({.what = "internal error inside the write", .old = OLD, .answers = AGAIN, .terminal = true,
           .adjust = [call](harness::script& s) { s.to_out.report_at = call; },
           .err = expected::locus(w.statement) + expected::internal_error("write probe"), .status = 3, .out = kept,
           .file = file});
    start = w.end;
  }
}

// The file channel as its rule reads, piece by piece: x, blank, y, blank,
// value, line end; a piece that does not fit hands the buffer over first.
// Gives the bytes each hand-over offers, starting with `used` bytes held, and
// whether the piece that met the full buffer was a line end.
struct hand_overs {
  std::vector<size_t> calls;
  bool line_end_met_it = false;
};

hand_overs data_line_hand_overs(size_t used, int nodes, bool stop_at_first) {
  constexpr size_t BUFFER = 8192;
  const size_t pieces[] = {9, 1, 8, 1, 11, 2};
  hand_overs h;
  for (int k = 0; k < nodes; ++k) {
    for (size_t p : pieces) {
      if (used + p > BUFFER) {
        h.calls.push_back(used);
        if (stop_at_first) {
          h.line_end_met_it = p == 2;
          return h;
        }
        used = 0;
      }
      used += p;
    }
  }
  if (used > 0) h.calls.push_back(used);
  return h;
}

// An old file's header line is handed over at once; when that hand-over is
// cut short after k bytes, the rest stays in the buffer and the data lines
// start at offset 57 - k. Over k = 1 .. 32 the buffer's end meets every
// place of a line: inside each piece, at its very end, and between the lines
// that go in place, in one long row and in rows of three. When the disk then
// takes everything, the file is whole; when it takes nothing more, the run
// ends at the first refused block, with expected::END_OF_FILE for a text piece and
// the system's text for a line end.
TEST_F(InjectedFaults, DataLinesFromEveryBufferOffset) {
  struct grid {
    const char* answers;
    float xmax;
    float ymax;
  } const grids[] = {{"0 0\n0 29.9\n0\n", 29.9f, 0.0f}, {"0 9.9\n0 0.2\n0\n", 0.2f, 9.9f}};
  for (const grid& gr : grids) {
    const reference::grid_shape g = reference::shape(0.0f, gr.xmax, 0.0f, gr.ymax);
    ASSERT_EQ(g.npts, 300);
    const std::string whole =
        layout::reference_file("in.bin", g, 0.0f, gr.ymax, [](int64_t k) { return k < 3 ? static_cast<float>(k + 1) : 0.0f; });
    const std::string header = header_line("in.bin");
    for (size_t k = 0; k <= 32; ++k) {
      const std::string trace = std::string(gr.answers) + ", header cut after " + std::to_string(k);
      SCOPED_TRACE(trace);
      if (k > 0) {
        const hand_overs h = data_line_hand_overs(57 - k, 300, false);
        std::vector<size_t> calls = {57, 57 - k};
        calls.insert(calls.end(), h.calls.begin(), h.calls.end());
        check({.what = "the disk takes the rest", .old = OLD, .answers = "out.txt\n" + std::string(gr.answers),
               .adjust = [k](harness::script& s) {
                 s.to_file.partial = {{0, k}};
                 s.to_file.fail_at = 1;
                 s.to_file.fail_errno = ENOSPC;
               },
               .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"), .file = whole,
               .file_calls = calls});
      }
      const hand_overs h = data_line_hand_overs(57 - k, 300, true);
      ASSERT_EQ(h.calls.size(), 1u);
      std::vector<size_t> calls = {57};
      if (k > 0) calls.push_back(57 - k);
      calls.push_back(h.calls[0]);
      check({.what = "the disk takes nothing more", .old = OLD, .answers = "out.txt\n" + std::string(gr.answers),
             .adjust = [k](harness::script& s) { s.to_file.room = k; },
             .err = report(54, h.line_end_met_it ? system_text(ENOSPC) : expected::END_OF_FILE), .status = 2,
             .out = notice("out.txt") + PROMPTS, .file = header.substr(0, k), .file_calls = calls});
    }
  }
}

}  // namespace
