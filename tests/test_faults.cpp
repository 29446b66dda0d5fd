// Faults around the run, end to end: refusing and full outputs, standard
// input closed or empty, answer lines of 50 MB, and line-end forms. Each case
// states its standard error, exit status and the file left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "harness/expected.h"
#include "harness/grid_file.h"
#include "harness/layout.h"
#include "harness/child.h"
#include "harness/sanitizer.h"
#include "harness/scratch.h"

namespace {

using harness::in_kind;
using harness::out_kind;
using harness::tool_result;
using expected::closing;
using expected::PROMPTS;
using expected::lost;
using expected::notice;
using expected::report;
using expected::system_text;

const std::string HEADER = expected::header_line("in.bin");
// in.bin holds 1, 2, 3; the answers 0 0 / 0 0.2 / 0 give these three nodes.
const std::string THREE_ANSWERS = "0 0\n0 0.2\n0\n";
const std::string THREE_NODES = HEADER +
                                "     0.00     0.00 0.10000E+01\r\n"
                                "     0.10     0.00 0.20000E+01\r\n"
                                "     0.20     0.00 0.30000E+01\r\n";


// What standard input is, and whether out.txt exists so that the new name is
// read first: the rows of StandardInputClosedOrEmpty.
struct stdin_row {
  const char* name;
  in_kind in;
  bool old_file;
};

class Faults : public ::testing::TestWithParam<stdin_row> {
 protected:
  void SetUp() override {
    const float z[3] = {1.0f, 2.0f, 3.0f};
    harness::write_file(path("in.bin"), harness::little_endian(z, 3));
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  tool_result run(std::vector<std::string> args, const std::string& input, in_kind in = in_kind::pipe) {
    return harness::run_tool({.args = std::move(args), .input = input, .in = in, .cwd = dir});
  }

  // Under a file size limit of `room` bytes, set on the tool alone, which
  // starts with SIGXFSZ at its default action unless parent_ignores.
  tool_result run_with_room(std::vector<std::string> args, const std::string& input, unsigned long long room,
                            bool parent_ignores) {
    harness::tool_options o;
    o.args = std::move(args);
    o.input = input;
    o.cwd = dir;
    o.file_size_limit = room;
    o.ignore_sigxfsz = parent_ignores;
    return harness::run_tool(o);
  }

  harness::scratch_dir scratch;
  const std::string dir = scratch.path();
};

// /dev/full on either side of the one buffer: 254 nodes (8185 bytes) wait for
// the end-of-run flush, 255 nodes (8217 bytes) need a hand-over during the
// data lines. A report before the flush keeps its status.
TEST_F(Faults, FullDeviceOnEitherSideOfTheBuffer) {
  SKIP_UNDER_TOOL_PREFIX("/dev/full");
  struct row {
    std::string args_in;
    std::string answers;
    std::string err;
    int status;
    std::string out;
  } rows[] = {
      {"in.bin", "/dev/full\n0 0\n0 25.3\n0\n", lost(ENOSPC), 2,
       notice("/dev/full") + PROMPTS + closing("/dev/full")},
      {"in.bin", "/dev/full\n0 0\n0 25.4\n0\n", report(54, expected::END_OF_FILE), 2, notice("/dev/full") + PROMPTS},
      {"in.bin", "/dev/full\n", report(33, expected::END_OF_FILE) + lost(ENOSPC), 2,
       notice("/dev/full") + expected::PROMPT_Y},
      {"missing.bin", "/dev/full\n0 0\n0 0\n0\n", expected::cant_open("missing.bin") + lost(ENOSPC), 1,
       notice("/dev/full") + PROMPTS},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.answers);
    // The answer begins with a slash, a null value: the name stays /dev/full.
    tool_result r = run({c.args_in, "/dev/full"}, c.answers);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

// A file size limit (ulimit -f) leaves exactly the bytes the file took,
// never silently: during the data lines the run stops at statement 54; when
// only the last block is refused, the end-of-run flush reports it. The tool
// ignores SIGXFSZ itself, so a shell's default action for it does not end
// the run without a word.
TEST_F(Faults, FullDiskLeavesWhatItTookAndSaysSo) {
  const std::string many = "0 0\n0 29.9\n0\n";  // 300 nodes, 9657 bytes
  ASSERT_EQ(run({"in.bin", "full.txt"}, many).status, 0);
  const std::string whole = harness::read_file(path("full.txt"));
  ASSERT_EQ(whole.size(), 57u + 32u * 300u);

  struct row {
    std::string answers;
    unsigned long long room;
    bool parent_ignores;
    std::string expected;  // the whole file the run would write
    std::string err;
    std::string out;
  } rows[] = {
      {THREE_ANSWERS, 100, false, THREE_NODES, lost(EFBIG), PROMPTS + closing("out.txt")},
      {many, 5000, false, whole, report(54, expected::END_OF_FILE), PROMPTS},
      {many, 9000, false, whole, lost(EFBIG), PROMPTS + closing("out.txt")},
      {many, 5000, true, whole, report(54, expected::END_OF_FILE), PROMPTS},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(std::to_string(c.room) + (c.parent_ignores ? ", SIGXFSZ ignored by the parent" : ""));
    std::remove(path("out.txt").c_str());
    tool_result r = run_with_room({"in.bin", "out.txt"}, c.answers, c.room, c.parent_ignores);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(harness::read_file(path("out.txt")), c.expected.substr(0, static_cast<size_t>(c.room)));
  }
}

// The first read finds no input: a closed standard input is the system's
// refusal, an empty file the end of input. The child proves descriptor 0
// closed just before exec.
TEST_P(Faults, StandardInputClosedOrEmpty) {
  const stdin_row& c = GetParam();
  // Under an emulator the stream may not stay closed: qemu opens the program
  // file before it starts it. Wine's placeholder for it refuses every read.
  if (c.in == in_kind::closed && !harness::tool_is_windows()) SKIP_UNDER_TOOL_PREFIX("a closed standard input");
  if (c.old_file) harness::write_file(path("out.txt"), "old content");
  tool_result r = run({"in.bin", "out.txt"}, "", c.in);
  const int statement = c.old_file ? 25 : 33;
  const std::string err = report(statement, c.in == in_kind::closed ? system_text(EBADF) : expected::END_OF_FILE);
  // Read, not refused: something opened a file on descriptor 0 after exec.
  // Only a start that does so to every program excuses it; the tool's own
  // opens, which must stay off descriptor 0, do not.
  if (c.in == in_kind::closed && r.err != err && harness::descriptor_open_at_start(0)) {
    GTEST_SKIP() << "the tool read its closed standard input (" << r.err << "): " << harness::descriptor_taken_reason(0);
  }
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, c.old_file ? notice("out.txt") : expected::PROMPT_Y);
  EXPECT_EQ(harness::read_file(path("out.txt")), c.old_file ? "old content" : HEADER);
}

INSTANTIATE_TEST_SUITE_P(, Faults,
                         ::testing::Values(stdin_row{"ClosedAtTheLatitudes", in_kind::closed, false},
                                           stdin_row{"EmptyAtTheLatitudes", in_kind::empty_file, false},
                                           stdin_row{"ClosedAtTheNewName", in_kind::closed, true},
                                           stdin_row{"EmptyAtTheNewName", in_kind::empty_file, true}),
                         [](const ::testing::TestParamInfo<stdin_row>& row) { return std::string(row.param.name); });

TEST_F(Faults, AnswerLinesOf50Megabytes) {
  const size_t big = 50u << 20;
  const std::string name72(72, 'n');
  struct row {
    const char* what;
    bool old_file;
    std::string input;
    std::string err;
    int status;
    std::string out_file;  // where the text grid file goes
    std::string file;
  } rows[] = {
      {"a name: its first 72 characters", true, std::string(big, 'n') + "\n" + THREE_ANSWERS, "", 0, name72,
       THREE_NODES},
      {"a number of 50 MB", false, "0 0\n0 " + std::string(big, '0') + ".2\n0\n", "", 0, "out.txt", THREE_NODES},
      {"the rest of a line discarded", false, "0 0 " + std::string(big, 'x') + "\n0 0.2\n0\n", "", 0, "out.txt",
       THREE_NODES},
      {"a bad value", false, "0 " + std::string(big, 'x') + "\n", report(33, expected::bad_real(2)),
       2, "out.txt", HEADER},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    std::remove(path("out.txt").c_str());
    if (c.old_file) harness::write_file(path("out.txt"), "old content");
    tool_result r = run({"in.bin", "out.txt"}, c.input);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(harness::read_file(path(c.out_file)), c.file);
    if (c.old_file) {
      EXPECT_EQ(harness::read_file(path("out.txt")), "old content");
    }
  }
}

// Two runs on one output name. Named "0", with every answer line "0 X", a
// run reads the same grid whether or not it finds the file there already:
// the first line is then the same name again, else the latitudes. Each run
// of a pair has its own input and grid, so a file with lines of both shows.
struct one_of_a_pair {
  std::string infile;
  std::string answers;
  std::string whole;  // what it leaves when it runs alone
};

class TwoRuns : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    runs[0] = prepare("a.bin", 14.0f, 1.0f);  // 141 x 141 nodes
    runs[1] = prepare("b.bin", 9.9f, 2.0f);   // 100 x 100 nodes
  }

  one_of_a_pair prepare(const std::string& infile, float x, float value) {
    const reference::grid_shape g = reference::shape(0.0f, x, 0.0f, x);
    harness::write_file(path(infile), harness::little_endian(std::vector<float>(static_cast<size_t>(g.npts), value)));
    char line[32];
    std::snprintf(line, sizeof line, "0 %.1f\n", static_cast<double>(x));
    one_of_a_pair r{infile, std::string(line) + line + line + line, ""};
    r.whole = layout::reference_file(infile, g, 0.0f, x, [value](int64_t) { return value; });
    return r;
  }

  // Starts the run, its answers waiting on standard input.
  harness::live_tool start(const one_of_a_pair& r) {
    harness::live_tool t = harness::start_tool({.args = {r.infile, "0"}, .cwd = dir});
    const ssize_t w = ::write(t.in_fd, r.answers.data(), r.answers.size());  // far less than a pipe holds
    EXPECT_EQ(w, static_cast<ssize_t>(r.answers.size()));
    ::close(t.in_fd);
    t.in_fd = -1;
    return t;
  }

  one_of_a_pair runs[2];
};

// A run that finds the lock held: refused at the header line, with the file
// left as the run that holds it makes it.
TEST_F(TwoRuns, TheSecondIsRefusedWhileTheFirstHoldsTheFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing file" : "a new file");
    std::remove(path("0").c_str());
    if (existing) harness::write_file(path("0"), std::string(100000, 'x'));
    harness::live_tool first = harness::start_tool({.args = {runs[0].infile, "0"}, .cwd = dir});
    // One answer line: the same name, or the latitudes. Then its first
    // question has come: it holds the lock and has written its header line.
    const std::string line = runs[0].answers.substr(0, runs[0].answers.size() / 4);
    ASSERT_EQ(::write(first.in_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const std::string asked = (existing ? notice("0") : "") + expected::PROMPT_Y;
    ASSERT_EQ(harness::read_at_least(first.out_fd, asked.size()), asked);
    const tool_result second = run({runs[1].infile, "0"}, runs[1].answers);
    EXPECT_EQ(second.err, report(28, expected::IN_USE));
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, notice("0"));
    const tool_result r = harness::finish_tool(first, runs[0].answers.substr(line.size()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(harness::read_file(path("0")), runs[0].whole);
  }
}

// Pairs started together, many times, on a new and on an existing file:
// the file is always one run's whole output, from a run that ended with
// status 0, and the other run either came after it or was refused.
TEST_F(TwoRuns, StartedTogetherNeverMergeTheirLines) {
  const char* asked = std::getenv("QUELMORN_PAIRS");
  const int pairs = asked != nullptr ? std::atoi(asked) : harness::tool_prefixed() ? 20 : 100;
  // Longer than the smaller grid's file, shorter than the larger one's.
  const std::string old(runs[1].whole.size() + 1000, 'x');
  int refused = 0, after = 0;
  for (int i = 0; i < pairs; ++i) {
    const bool existing = i % 2 == 1;
    const int head = (i / 2) % 2;  // which run starts first
    SCOPED_TRACE("pair " + std::to_string(i) + (existing ? ", an existing file" : ", a new file"));
    tool_result r[2];
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::remove(path("0").c_str());
      if (existing) harness::write_file(path("0"), old);
      harness::live_tool t[2];
      t[head] = start(runs[head]);
      t[1 - head] = start(runs[1 - head]);
      r[0] = harness::finish_tool(t[0]);
      r[1] = harness::finish_tool(t[1]);
      // Wine now and then fails to start a process at all: that pair again.
      if (!harness::wine_never_started(r[0]) && !harness::wine_never_started(r[1])) break;
      std::fprintf(stderr, "REPEAT: a pair on one name: wine did not start one of its runs\n");
    }
    const std::string file = harness::read_file(path("0"));
    bool whole = false;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(runs[k].infile);
      const bool saw_notice = r[k].out.compare(0, notice("0").size(), notice("0")) == 0;
      const std::string shown = saw_notice ? notice("0") : "";
      if (r[k].status == 0) {
        EXPECT_EQ(r[k].err, "");
        EXPECT_EQ(r[k].out, shown + PROMPTS + closing("0"));
        whole = whole || file == runs[k].whole;
      } else {
        EXPECT_EQ(r[k].err, report(28, expected::IN_USE));
        EXPECT_EQ(r[k].status, 2);
        EXPECT_EQ(r[k].out, shown);
      }
    }
    EXPECT_TRUE(whole) << "the file (" << file.size() << " bytes) is no status-0 run's whole output";
    EXPECT_FALSE(r[0].status != 0 && r[1].status != 0) << "both refused";
    (r[0].status == 0 && r[1].status == 0 ? after : refused) += 1;
    if (HasFailure()) break;
  }
  std::printf("%d pairs on one name: %d with one run refused, %d with one run after the other\n", pairs, refused,
              after);
}

// Found by fuzzing: a comma and then a CR LF line end ending a read left the
// LF behind, so the next answer began with an empty line and a leading comma
// there no longer opened a null value.
// From a pipe and from a file, which on Windows are read in text mode.
TEST_F(Faults, CrLfAnswersGiveTheSameRunAsLf) {
  const std::string lf = "0,\n5,\n,,0.2\n0\n";  // the longitudes are both null: 0 and 0
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  for (const auto& [input, in] : {std::pair{lf, in_kind::pipe}, std::pair{crlf, in_kind::pipe},
                                  std::pair{lf, in_kind::file}, std::pair{crlf, in_kind::file}}) {
    SCOPED_TRACE((input == lf ? "LF, " : "CR LF, ") + std::string(in == in_kind::pipe ? "a pipe" : "a file"));
    std::remove(path("out.txt").c_str());
    tool_result r = run({"in.bin", "out.txt"}, input, in);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string file = harness::read_file(path("out.txt"));
    ASSERT_EQ(file.size(), 57u + 32u * 51u);
    EXPECT_EQ(file.substr(57, 32), "     0.00     5.00 0.10000E+01\r\n");
    EXPECT_EQ(file.substr(file.size() - 32), "     0.00     0.00 0.00000E+00\r\n");
  }
}

// A FIFO as the text grid file is written, never read by the run itself:
// with its reader there the run ends normally and the reader gets the whole
// file; with its reader gone, the refused bytes are reported (a run that
// read its own FIFO would block for ever once the pipe was full).
TEST_F(Faults, FifoAsTheTextGridFile) {
  SKIP_FOR_WINDOWS_TOOL("a Windows file system has no FIFO");
  for (bool reader_stays : {true, false}) {
    SCOPED_TRACE(reader_stays ? "its reader stays" : "its reader quits");
    std::remove(path("out.txt").c_str());
    ASSERT_EQ(mkfifo(path("out.txt").c_str(), 0644), 0) << std::strerror(errno);
    // Opened before the run, so that the run's open for writing finds a reader.
    const int reader = ::open(path("out.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    harness::live_tool t = harness::start_tool({.args = {"in.bin", "out.txt"}, .cwd = dir});
    ASSERT_EQ(::write(t.in_fd, "out.txt\n", 8), 8);
    // Its first question has come: the FIFO is open and the header line waits in the buffer.
    const std::string asked = notice("out.txt") + expected::PROMPT_Y;
    ASSERT_EQ(harness::read_at_least(t.out_fd, asked.size()), asked);
    if (!reader_stays) ::close(reader);
    tool_result r = harness::finish_tool(t, THREE_ANSWERS);
    EXPECT_EQ(asked + r.out, notice("out.txt") + PROMPTS + closing("out.txt"));
    if (reader_stays) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      std::string got;  // the run has ended: all it wrote waits in the pipe
      char buf[4096];
      for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
      ::close(reader);
      EXPECT_EQ(got, THREE_NODES);
    } else {
      EXPECT_EQ(r.err, lost(EPIPE));
      EXPECT_EQ(r.status, 2);
    }
  }
}

// With standard error closed at the start (and standard output too) the
// text grid file may be opened on descriptor 2 (or 1). It must be moved off,
// so that the run's reports, lost on the closed stream, never land in it.
TEST_F(Faults, ClosedStandardStreamsKeepReportsOutOfTheFile) {
  SKIP_UNDER_TOOL_PREFIX("closed standard streams");
  if (harness::descriptor_open_at_start(2)) GTEST_SKIP() << harness::descriptor_taken_reason(2);
  struct row {
    const char* what;
    bool out_closed;
    std::string infile;
    std::string answers;
    int status;
    std::string out;
  } rows[] = {
      {"standard error closed, a bad answer", false, "in.bin", "abc\n", 2, expected::PROMPT_Y},
      {"standard output and error closed, a bad answer", true, "in.bin", "abc\n", 2, ""},
      {"standard error closed, no input file", false, "missing.bin", "0 0\n0 0\n0\n", 1, PROMPTS},
      {"standard output and error closed, no input file", true, "missing.bin", "0 0\n0 0\n0\n", 1, ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    std::remove(path("out.txt").c_str());
    harness::tool_options o;
    o.command = {"sh", "-c", "exec 2>&- \"$0\" \"$@\"", harness::tool_command().back(), c.infile, "out.txt"};
    o.input = c.answers;
    o.out = c.out_closed ? out_kind::closed : out_kind::pipe;
    o.cwd = dir;
    tool_result r = harness::run_tool(o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(harness::read_file(path("out.txt")), expected::header_line(c.infile));
  }
}

// Working memory refused: the grid buffer and the growing text of a long
// answer, each under an address-space limit set on the running tool once it
// has asked its first question. Each refusal gives the out-of-memory report and status 1, never a crash.
TEST_F(Faults, WorkingMemoryRefused) {
  SKIP_UNDER_TOOL_PREFIX("a limit on the tool's own address space");
  if (harness::ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for its shadow memory and ends the "
                    "process itself when an allocation fails, so an address-space limit cannot show the tool's report";
  }
  // The limit is set from the tool's size as /proc shows it.
  try {
    harness::read_file("/proc/self/status");
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no /proc here to read the tool's size from: " << e.what();
  }
  struct row {
    const char* what;
    std::string answers;
    rlim_t margin;  // address space allowed beyond what the tool holds at its first question
    std::string out;
  } rows[] = {
      // 10000 by 10000 nodes: a 400 MB grid buffer.
      {"the grid buffer", "0 999.9\n0 999.9\n0\n", rlim_t{64} << 20, PROMPTS},
      // A 12 MB number: its text grows past the limit.
      {"a long answer's text", "0 " + std::string(12u << 20, '0') + "5\n0 0\n0\n", rlim_t{16} << 20,
       expected::PROMPT_Y},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    std::remove(path("out.txt").c_str());
    harness::live_tool t = harness::start_tool({.args = {"in.bin", "out.txt"}, .cwd = dir});
    // The first prompt has come: the tool has set up and waits for its answer.
    const std::string first = harness::read_at_least(t.out_fd, expected::PROMPT_Y.size());
    ASSERT_EQ(first, expected::PROMPT_Y);
    const std::string status = harness::read_file("/proc/" + std::to_string(t.pid) + "/status");
    const size_t at = status.find("VmSize:");
    ASSERT_NE(at, std::string::npos);
    const rlim_t held = std::stoull(status.substr(at + 7)) * 1024;
    const struct rlimit limit = {held + c.margin, held + c.margin};
    ASSERT_EQ(prlimit(t.pid, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    tool_result r = harness::finish_tool(t, c.answers);
    EXPECT_EQ(r.err, expected::out_of_memory(ENOMEM));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first + r.out, c.out);
    EXPECT_EQ(harness::read_file(path("out.txt")), HEADER);
  }
}

}  // namespace
