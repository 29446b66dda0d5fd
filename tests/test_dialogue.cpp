// The dialogue as a user sees it, through a pipe, a file and a terminal, and
// the text grid file under refusing and read-only destinations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness/expected.h"
#include "harness/grid_file.h"
#include "harness/child.h"
#include "harness/scratch.h"

namespace {

using harness::in_kind;
using harness::out_kind;
using harness::tool_result;
using expected::closing;
using expected::PROMPTS;
using expected::QUESTION;
using expected::report;

const std::string NOTICE_AND_QUESTION = expected::notice("out.txt");

// Every line end on standard output is CR LF, and standard error has no CR.
void expect_line_ends(const tool_result& r) {
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i] == '\n') {
      EXPECT_TRUE(i > 0 && r.out[i - 1] == '\r') << "lone line feed at " << i;
    }
  }
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

std::string three_floats() {
  const float z[3] = {1.0f, 2.0f, 3.0f};
  return harness::little_endian(z, 3);
}

// Its rows that run once for each kind of standard output take the kind as their parameter.
class Dialogue : public ::testing::TestWithParam<out_kind> {
 protected:
  void SetUp() override {
    harness::write_file(path("in.bin"), three_floats());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  tool_result run(std::vector<std::string> args, const std::string& input, out_kind out = out_kind::pipe,
                  bool err_to_out = false) {
    return harness::run_tool(
        {.args = std::move(args), .input = input, .out = out, .cwd = dir, .err_to_out = err_to_out});
  }

  harness::scratch_dir scratch;
  const std::string dir = scratch.path();
};

// While the tool waits for the new name nothing has reached the pipe; the
// notice and the question leave with the first prompt. Each check is made
// once the tool sits in its read of standard input with nothing left to
// read, when it has written all it will write until more input comes.
TEST_F(Dialogue, PipeHoldsTheNoticeUntilTheFirstPrompt) {
  SKIP_UNDER_TOOL_PREFIX("it watches the child's read calls");
  SKIP_WITHOUT_SYSCALL_WATCH();
  harness::write_file(path("out.txt"), "old");
  harness::live_tool t = harness::start_tool({.args = {"in.bin", "out.txt"}, .cwd = dir});
  ASSERT_TRUE(harness::wait_until_waiting_for_input(t)) << "the tool never waited for the new name";
  EXPECT_EQ(harness::read_available(t.out_fd), "");
  const std::string first = "out.txt\n";
  ASSERT_EQ(write(t.in_fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const std::string shown = NOTICE_AND_QUESTION + expected::PROMPT_Y;
  EXPECT_EQ(harness::read_at_least(t.out_fd, shown.size()), shown);
  ASSERT_TRUE(harness::wait_until_waiting_for_input(t)) << "the tool never waited for the latitudes";
  EXPECT_EQ(harness::read_available(t.out_fd), "");
  tool_result r = harness::finish_tool(t, "0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected::PROMPT_X + expected::PROMPT_HEADER + closing("out.txt"));
  EXPECT_EQ(harness::read_file(path("out.txt")).size(), 153u);
}

// On a terminal the notice and the question are shown before the tool waits.
TEST_F(Dialogue, TerminalShowsTheNoticeBeforeWaiting) {
  SKIP_UNDER_TOOL_PREFIX("a pseudo-terminal");
  SKIP_WITHOUT_PSEUDO_TERMINAL();
  SKIP_WITHOUT_SYSCALL_WATCH();
  harness::write_file(path("out.txt"), "old");
  harness::live_tool t =
      harness::start_tool({.args = {"in.bin", "out.txt"}, .out = out_kind::pty, .cwd = dir});
  ASSERT_TRUE(harness::wait_until_waiting_for_input(t)) << "the tool never waited for the new name";
  EXPECT_EQ(harness::read_at_least(t.out_fd, NOTICE_AND_QUESTION.size()), NOTICE_AND_QUESTION);
  tool_result r = harness::finish_tool(t, "out.txt\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
  expect_line_ends(r);
}

TEST_P(Dialogue, NormalRunIdenticalThroughPipeFileAndTerminal) {
  const out_kind k = GetParam();
  if (k == out_kind::pty) {
    SKIP_UNDER_TOOL_PREFIX("a pseudo-terminal");
    SKIP_WITHOUT_PSEUDO_TERMINAL();
  }
  tool_result r = run({"in.bin", "out.txt"}, "0 0\n0 0.2\n0\n", k);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
  EXPECT_EQ(r.out.size(), 192u);
  expect_line_ends(r);
}

INSTANTIATE_TEST_SUITE_P(, Dialogue, ::testing::Values(out_kind::pipe, out_kind::file, out_kind::pty),
                         [](const ::testing::TestParamInfo<out_kind>& row) {
                           return row.param == out_kind::pipe   ? "Pipe"
                                  : row.param == out_kind::file ? "File"
                                                                : "Terminal";
                         });

TEST_F(Dialogue, ReportComesBeforeTheBufferedLines) {
  harness::write_file(path("out.txt"), "old");
  tool_result r = run({"in.bin", "out.txt"}, "", out_kind::pipe, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, report(25, expected::END_OF_FILE) + NOTICE_AND_QUESTION);
}

TEST_F(Dialogue, LongNamesInTheNoticeAndTheClosingMessage) {
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string name72 = std::string(68, 'n') + ".txt";
  harness::write_file(path(name30 + "45.txt"), "old");
  tool_result r = run({"in.bin", name30 + "45.txt"}, name72 + "\n0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " File " + name30 + " exists\r\n" + QUESTION + PROMPTS + " Output file is " + name72 + "\r\n");
}

TEST_F(Dialogue, RefusingStandardOutputStillWritesTheFile) {
  SKIP_UNDER_TOOL_PREFIX("/dev/full and a closed standard output");
  for (out_kind k : {out_kind::dev_full, out_kind::closed}) {
    if (k == out_kind::closed && harness::descriptor_open_at_start(1)) GTEST_SKIP() << harness::descriptor_taken_reason(1);
    std::remove(path("out.txt").c_str());
    tool_result r = run({"in.bin", "out.txt"}, "0 0\n0 0.2\n0\n", k);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(harness::read_file(path("out.txt")), "#quelmorn.v2 converts in.bin                   to ascii\r\n"
                                                "     0.00     0.00 0.10000E+01\r\n"
                                                "     0.10     0.00 0.20000E+01\r\n"
                                                "     0.20     0.00 0.30000E+01\r\n");
  }
}

TEST_F(Dialogue, ReaderGoneDoesNotKillTheRun) {
  harness::live_tool t = harness::start_tool({.args = {"in.bin", "out.txt"}, .cwd = dir});
  close(t.out_fd);
  t.out_fd = -1;
  tool_result r = harness::finish_tool(t, "0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(harness::read_file(path("out.txt")).size(), 153u);
}

TEST_F(Dialogue, FullDeviceAsTextGridFile) {
  SKIP_UNDER_TOOL_PREFIX("/dev/full");
  // 153 bytes wait in the buffer until the end: the lost bytes are reported.
  // The answer begins with a slash, a null value: the name stays /dev/full.
  tool_result small = run({"in.bin", "/dev/full"}, "/dev/full\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.err, expected::lost(ENOSPC));
  EXPECT_EQ(small.out, expected::notice("/dev/full") + PROMPTS + closing("/dev/full"));

  // The end of the run delivers standard output's last bytes before it
  // closes the file, so on one pipe the closing message comes before the
  // line for the loss.
  tool_result merged = run({"in.bin", "/dev/full"}, "/dev/full\n0 0\n0 0.2\n0\n", out_kind::pipe, true);
  EXPECT_EQ(merged.status, 2);
  EXPECT_EQ(merged.out, expected::notice("/dev/full") + PROMPTS + closing("/dev/full") + expected::lost(ENOSPC));

  // Above 8192 bytes the first refused block ends the run at the data line.
  tool_result big = run({"in.bin", "/dev/full"}, "/dev/full\n0 0\n0 30\n0\n");
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err, report(54, expected::END_OF_FILE));
}

// The output file named by any path to the input file is refused before
// anything is cut: the same name, another path, a hard or symbolic link, a
// longer name the binary stream routines cut to the output's.
TEST_F(Dialogue, OutputThatIsTheInputIsRefused) {
  const std::string thirty(30, 'a');  // the path a longer name is cut to
  ASSERT_EQ(link(path("in.bin").c_str(), path("hard.bin").c_str()), 0);
  ASSERT_EQ(symlink("in.bin", path("soft.bin").c_str()), 0);
  harness::write_file(path(thirty), three_floats());
  struct row {
    std::string infile, outfile;
  } rows[] = {
      {"in.bin", "in.bin"}, {"in.bin", "./in.bin"}, {"in.bin", "hard.bin"}, {"in.bin", "soft.bin"},
      {thirty + "xyz.bin", thirty},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.infile + " as " + c.outfile);
    if (c.infile != "in.bin") harness::write_file(path(c.infile), three_floats());
    // Quoted: a slash would end the answer.
    tool_result r = run({c.infile, c.outfile}, "'" + c.outfile + "'\n0 0\n0 0.2\n0\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, report(28, expected::SAME_FILE));
    EXPECT_EQ(harness::read_file(path("in.bin")), three_floats());
    EXPECT_EQ(harness::read_file(path(thirty)), three_floats());
  }
}

// Windows' names ignore case: the input's name in capitals is the input.
TEST_F(Dialogue, OutputThatIsTheInputInCapitalsIsRefusedOnWindows) {
  SKIP_UNLESS_WINDOWS_TOOL();
  tool_result r = run({"in.bin", "IN.BIN"}, "'IN.BIN'\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(28, expected::SAME_FILE));
  EXPECT_EQ(harness::read_file(path("in.bin")), three_floats());
}

// A file that can only be opened for reading is refused before anything is
// cut. Root writes through permission bits (and wine, run as root, through
// the read-only attribute too), so for root the file is made immutable,
// which refuses every writer; where the file system keeps no such flag, a
// read-only bind mount in a mount namespace of this test process does it,
// which only a native child shares. For anyone else its mode does it.
class immutable_flag {
 public:
  explicit immutable_flag(const std::string& file) : fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      const int set = flags_ | FS_IMMUTABLE_FL;
      set_ = ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
  }
  ~immutable_flag() {
    if (set_) ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  int flags_ = 0;
  bool set_ = false;
};

TEST_F(Dialogue, ReadOnlyFileIsLeftUnchanged) {
  ASSERT_EQ(mkdir(path("ro").c_str(), 0755), 0);
  harness::write_file(path("ro/out.txt"), "keep me");
  const bool root = geteuid() == 0;
  const immutable_flag immutable(root ? path("ro/out.txt") : std::string());
  const bool mounted = root && !immutable.set();
  if (mounted) {
    SKIP_UNDER_TOOL_PREFIX("a mount namespace, where the file system keeps no immutable flag");
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(path("ro").c_str(), path("ro").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, path("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      GTEST_SKIP() << "cannot make a read-only bind mount: " << std::strerror(errno);
    }
  } else if (!root) {
    ASSERT_EQ(chmod(path("ro/out.txt").c_str(), 0444), 0);
  }
  tool_result r = run({"in.bin", "ro/out.txt"}, "'ro/out.txt'\n0 0\n0 0.2\n0\n");
  if (mounted) umount(path("ro").c_str());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(28, expected::READ_ONLY));
  EXPECT_EQ(harness::read_file(path("ro/out.txt")), "keep me");
}

}  // namespace
