// Whole runs with failures injected through the system-call seam: every
// fault branch of the file channel, the console and the run, one row each,
// with the exact standard error, status, standard output and file it leaves.
// Each run goes in a child process, so that what a run leaves when it ends
// early (its grid buffer, open streams, module state) ends with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conversion/geometry.h"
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
  const geometry::grid_shape g = geometry::compute_shape(0.0f, 0.2f, 0.0f, 0.0f);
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
  void (*adjust)(harness::script&) = nullptr;
  std::string err;
  int status;
  std::string out;
  std::string file;  ///< out.txt after the run
  int opens = -1;    ///< open calls made, when it matters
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
    if (r.opens >= 0) {
      EXPECT_EQ(e.made[harness::OPEN], r.opens);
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
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(), .opens = 3},
      {.what = "writing only, after the other two kinds of access refusal",
       .refusals = {{harness::OPEN, 0, EPERM}, {harness::OPEN, 1, EROFS}},
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(), .opens = 3},
      {.what = "reading only: refused at the header line, the file untouched",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::OPEN, 0, EACCES}},
       .err = report(28, "Cannot write to file opened for READ"), .status = 2, .out = notice("out.txt"),
       .file = OLD, .opens = 2},
      {.what = "every way refused",
       .refusals = {{harness::OPEN, -1, EACCES}},
       .err = report(27, system_text(EACCES)), .status = 2, .out = "", .file = ABSENT, .opens = 3},
      {.what = "a refusal not for access: no fallback",
       .refusals = {{harness::OPEN, 0, EMFILE}},
       .err = report(27, system_text(EMFILE)), .status = 2, .out = "", .file = ABSENT, .opens = 1},
      {.what = "reading only fails otherwise: no third try",
       .refusals = {{harness::OPEN, 0, EACCES}},
       .err = report(27, system_text(ENOENT)), .status = 2, .out = "", .file = ABSENT, .opens = 2},
      {.what = "a typed NUL in the new name",
       .old = OLD, .answers = std::string("a\0b\n", 4) + ANSWERS,
       .err = report(27, system_text(EINVAL)), .status = 2, .out = notice("out.txt"), .file = OLD, .opens = 0},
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
      {.what = "a device that holds bytes refuses every cut: not reported",
       .old = OLD, .answers = AGAIN, .refusals = {{harness::TRUNCATE, -1, EINVAL}},
       .adjust = [](harness::script& s) {
         s.describe_as_set = true;
         s.describe_as = {false, false, 11};
       },
       .err = "", .status = 0, .out = notice("out.txt") + PROMPTS + closing("out.txt"), .file = three_nodes()},
  };
  for (const row& r : rows) check(r);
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
       .err = "cant open missing.bin\n" + lost(EIO), .status = 1, .out = PROMPTS,
       .file = header_line("missing.bin")},
      {.what = "the last block refused after End of file at the latitudes",
       .answers = "",
       .adjust = [](harness::script& s) {
         s.to_file.fail_from = 0;
         s.to_file.fail_errno = ENOSPC;
       },
       .err = report(33, "End of file") + lost(ENOSPC), .status = 2, .out = PROMPT_Y, .file = ""},
      {.what = "the close refused after End of file at the latitudes",
       .answers = "", .refusals = {{harness::CLOSE, 0, EIO}},
       .err = report(33, "End of file") + lost(EIO), .status = 2, .out = PROMPT_Y, .file = header_line("in.bin")},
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
       .err = "cant open in.bin\n", .status = 1, .out = PROMPTS, .file = header_line("in.bin")},
      {.what = "the grid file's reads refused: the values stay zero",
       .refusals = {{harness::FREAD, -1, EIO}},
       .err = "", .status = 0, .out = PROMPTS + closing("out.txt"), .file = three_nodes(false)},
  };
  for (const row& r : rows) check(r);
}

}  // namespace
