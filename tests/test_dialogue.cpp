// The dialogue as a user sees it, through a pipe, a file and a terminal, and
// the text grid file under refusing and read-only destinations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expected.h"
#include "run_tool.h"

namespace {

using e2e::in_kind;
using e2e::out_kind;
using e2e::tool_options;
using e2e::tool_result;
using expected::closing;
using expected::PROMPTS;
using expected::report;

const std::string NOTICE = " File out.txt                        exists\r\n";
const std::string QUESTION = " Please enter another name or same if ok to overwrite\r\n";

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
  float z[3] = {1.0f, 2.0f, 3.0f};
  return std::string(reinterpret_cast<const char*>(z), sizeof z);
}

class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = e2e::make_temp_dir();
    e2e::write_file(path("in.bin"), three_floats());
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  tool_result run(std::vector<std::string> args, const std::string& input, out_kind out = out_kind::pipe,
                  bool err_to_out = false) {
    tool_options o;
    o.args = std::move(args);
    o.input = input;
    o.out = out;
    o.cwd = dir;
    o.err_to_out = err_to_out;
    return e2e::run_tool(o);
  }

  std::string dir;
};

TEST_F(Dialogue, PipeHoldsTheNoticeUntilTheFirstPrompt) {
  e2e::write_file(path("out.txt"), "old");
  e2e::live_tool t = e2e::start_tool({"in.bin", "out.txt"}, out_kind::pipe, dir);
  EXPECT_EQ(e2e::read_for(t.out_fd, 400), "");  // waiting for the new name
  std::string first = "out.txt\n";
  ASSERT_EQ(write(t.in_fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(e2e::read_for(t.out_fd, 400), NOTICE + QUESTION + "Enter ymin and ymax in degrees: ");
  tool_result r = e2e::finish_tool(t, "0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Enter xmin and xmax in degrees: Does file have a header record 1=yes:  Output file is out.txt" +
                       std::string(65, ' ') + "\r\n");
  EXPECT_EQ(e2e::read_file(path("out.txt")).size(), 153u);
}

TEST_F(Dialogue, TerminalShowsTheNoticeBeforeWaiting) {
  e2e::write_file(path("out.txt"), "old");
  e2e::live_tool t = e2e::start_tool({"in.bin", "out.txt"}, out_kind::pty, dir);
  EXPECT_EQ(e2e::read_for(t.out_fd, 600), NOTICE + QUESTION);
  tool_result r = e2e::finish_tool(t, "out.txt\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
  expect_line_ends(r);
}

TEST_F(Dialogue, NormalRunIdenticalThroughPipeFileAndTerminal) {
  for (out_kind k : {out_kind::pipe, out_kind::file, out_kind::pty}) {
    std::remove(path("out.txt").c_str());
    tool_result r = run({"in.bin", "out.txt"}, "0 0\n0 0.2\n0\n", k);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
    EXPECT_EQ(r.out.size(), 192u);
    expect_line_ends(r);
  }
}

TEST_F(Dialogue, ReportComesBeforeTheBufferedLines) {
  e2e::write_file(path("out.txt"), "old");
  tool_result r = run({"in.bin", "out.txt"}, "", out_kind::pipe, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, report(25, "End of file") + NOTICE + QUESTION);
}

TEST_F(Dialogue, LongNamesInTheNoticeAndTheClosingMessage) {
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string name72 = std::string(68, 'n') + ".txt";
  e2e::write_file(path(name30 + "45.txt"), "old");
  tool_result r = run({"in.bin", name30 + "45.txt"}, name72 + "\n0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " File " + name30 + " exists\r\n" + QUESTION + PROMPTS + " Output file is " + name72 + "\r\n");
  EXPECT_EQ((" Output file is " + name72 + "\r\n").size(), 90u);
}

TEST_F(Dialogue, RefusingStandardOutputStillWritesTheFile) {
  for (out_kind k : {out_kind::dev_full, out_kind::closed}) {
    std::remove(path("out.txt").c_str());
    tool_result r = run({"in.bin", "out.txt"}, "0 0\n0 0.2\n0\n", k);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::read_file(path("out.txt")), "#quelmorn.v2 converts in.bin                   to ascii\r\n"
                                                "     0.00     0.00 0.10000E+01\r\n"
                                                "     0.10     0.00 0.20000E+01\r\n"
                                                "     0.20     0.00 0.30000E+01\r\n");
  }
}

TEST_F(Dialogue, ReaderGoneDoesNotKillTheRun) {
  e2e::live_tool t = e2e::start_tool({"in.bin", "out.txt"}, out_kind::pipe, dir);
  close(t.out_fd);
  t.out_fd = -1;
  tool_result r = e2e::finish_tool(t, "0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(path("out.txt")).size(), 153u);
}

TEST_F(Dialogue, FullDeviceAsTextGridFile) {
  // 153 bytes wait in the buffer until the end: the lost bytes are reported.
  // The answer begins with a slash, a null value: the name stays /dev/full.
  tool_result small = run({"in.bin", "/dev/full"}, "/dev/full\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.err, "Orvane runtime error: No space left on device\n");
  EXPECT_EQ(small.out, " File /dev/full                      exists\r\n" + QUESTION + PROMPTS + closing("/dev/full"));

  // Above 8192 bytes the first refused block ends the run at the data line.
  tool_result big = run({"in.bin", "/dev/full"}, "/dev/full\n0 0\n0 30\n0\n");
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err, report(54, "End of file"));
}

TEST_F(Dialogue, OutputThatIsTheInputIsRefused) {
  tool_result r = run({"in.bin", "in.bin"}, "in.bin\n0 0\n0 0.2\n0\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(28, "Output file is the input file"));
  EXPECT_EQ(e2e::read_file(path("in.bin")), three_floats());
}

// Root writes through permission bits, so the file is made read-only by a
// read-only bind mount in a mount namespace of this test process.
TEST_F(Dialogue, ReadOnlyFileIsLeftUnchanged) {
  ASSERT_EQ(mkdir(path("ro").c_str(), 0755), 0);
  e2e::write_file(path("ro/out.txt"), "keep me");
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(path("ro").c_str(), path("ro").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, path("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot make a read-only bind mount: " << std::strerror(errno);
  }
  tool_result r = run({"in.bin", "ro/out.txt"}, "'ro/out.txt'\n0 0\n0 0.2\n0\n");
  umount(path("ro").c_str());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(28, "Cannot write to file opened for READ"));
  EXPECT_EQ(e2e::read_file(path("ro/out.txt")), "keep me");
}

}  // namespace
