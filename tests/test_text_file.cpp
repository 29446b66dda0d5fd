// The text grid file channel with scripted write calls on a real file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "console/stop.h"
#include "conversion/text_file.h"
#include "harness/expected.h"
#include "harness/scratch.h"
#include "harness/scripted.h"

namespace {

using expected::report;
using expected::system_text;
using harness::read_file;
using harness::run_until_end;
using harness::script;

std::string g_path;  // the file the bodies below write
int g_lines = 0;
int g_status = 0;

char g_name[72];
char g_infile[72];

void set72(char* dest, const std::string& s) {
  if (s.size() > 72) throw std::length_error("a name of more than 72 bytes: " + s);
  std::memset(dest, ' ', 72);
  std::memcpy(dest, s.data(), s.size());
}

void open_and_write() {
  stop::set_statement(stop::STMT_OPEN);
  text_file::open(g_name, 72);
  stop::set_statement(stop::STMT_HEADER);
  text_file::claim(g_infile);
  text_file::write_header(g_infile);
  stop::set_statement(stop::STMT_DATA_LINE);
  // One line a call, so that every line is "     0.10    -0.20" and its number.
  for (int i = 0; i < g_lines; ++i) {
    const float value = static_cast<float>(i);
    text_file::write_lines("     0.10", "   -0.20", &value, 1);
  }
}

void open_write_close() {
  open_and_write();
  text_file::close_at_end(g_status);
}

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::fresh_run();
    g_path = "out.txt";
    set72(g_name, g_path);
    set72(g_infile, "data.bin");
    g_lines = 0;
    g_status = 0;
  }
  void TearDown() override { harness::fresh_run(); }
  harness::scratch_dir dir;
  harness::working_dir here{dir.path()};
};

TEST_F(TextFile, HeaderLineAndDataLines) {
  g_lines = 2;
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, open_write_close).ended);
  EXPECT_EQ(g_status, 0);
  EXPECT_EQ(read_file(g_path),
            "#quelmorn.v2 converts data.bin                 to ascii\r\n"
            "     0.10    -0.20 0.00000E+00\r\n"
            "     0.10    -0.20 0.10000E+01\r\n");
}

TEST_F(TextFile, LongAndShortInputNamesInTheHeader) {
  set72(g_infile, "abcdefghijklmnopqrstuvwxyz0123");  // 30 characters: 24 shown
  g_lines = 0;
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, open_write_close).ended);
  EXPECT_EQ(read_file(g_path), "#quelmorn.v2 converts abcdefghijklmnopqrstuvwx to ascii\r\n");
}

// One write call per 8192 bytes: the first block ends before the piece that
// no longer fits, then whole blocks, then the rest at the close.
TEST_F(TextFile, WritesGoOutInBlocksOfAtMost8192) {
  g_lines = 600;
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, open_write_close).ended);
  ASSERT_EQ(s.to_file.calls.size(), 3u);
  EXPECT_EQ(s.to_file.calls[0].size(), 57u + 32u * 254u);  // 8185: the next x field does not fit in 7
  EXPECT_EQ(s.to_file.calls[1].size(), 8192u);
  EXPECT_EQ(s.to_file.calls[2].size(), 57u + 32u * 600u - 8185u - 8192u);
  EXPECT_EQ(read_file(g_path).size(), 57u + 32u * 600u);
}

// A row of lines in one call goes in place as far as the buffer has room and
// in pieces across its end: the blocks of line-by-line writes, each line
// with its own x field.
TEST_F(TextFile, RowInOneCallGoesOutInTheSameBlocks) {
  constexpr size_t LINES = 600;
  static char x_fields[LINES * 9 + 1];
  static const float zeros[LINES] = {};
  std::string lines = expected::header_line("data.bin");
  for (size_t i = 0; i < LINES; ++i) {
    std::snprintf(x_fields + 9 * i, 10, "%9zu", i);
    lines += std::string(x_fields + 9 * i, 9) + "    -0.20 0.00000E+00\r\n";
  }
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, [] {
                 open_and_write();
                 text_file::write_lines(x_fields, "   -0.20", zeros, LINES);
                 text_file::close_at_end(g_status);
               }).ended);
  ASSERT_EQ(s.to_file.calls.size(), 3u);
  EXPECT_EQ(s.to_file.calls[0].size(), 8185u);
  EXPECT_EQ(s.to_file.calls[1].size(), 8192u);
  EXPECT_EQ(read_file(g_path), lines);
}

TEST_F(TextFile, ShortAndInterruptedWritesAreContinued) {
  g_lines = 600;
  script s;
  s.to_file.pass_through = true;
  s.to_file.max_per_call = 1000;
  s.to_file.interrupt_each = true;
  EXPECT_FALSE(run_until_end(s, open_write_close).ended);
  EXPECT_EQ(g_status, 0);
  std::string file = read_file(g_path);
  ASSERT_EQ(file.size(), 57u + 32u * 600u);
  EXPECT_EQ(file.substr(file.size() - 32), "     0.10    -0.20 0.59900E+03\r\n");
}

// A file with content is cut at once after its header line.
TEST_F(TextFile, ExistingContentIsCutAfterTheHeaderLine) {
  harness::write_file(g_path, std::string(10000, 'x'));
  g_lines = 3;
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, open_and_write).ended);
  ASSERT_GE(s.to_file.calls.size(), 1u);
  EXPECT_EQ(s.to_file.calls[0].size(), 57u);
  EXPECT_EQ(read_file(g_path).size(), 57u);  // the old bytes are gone before the data
  EXPECT_FALSE(run_until_end(s, [] { text_file::close_at_end(g_status); }).ended);
  EXPECT_EQ(read_file(g_path).size(), 153u);
}

TEST_F(TextFile, RefusedBlockEndsTheRunWithEndOfFile) {
  g_lines = 600;
  script s;
  s.to_file.fail_from = 0;
  s.to_file.fail_errno = ENOSPC;
  harness::ending e = run_until_end(s, open_write_close);
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(s.err(), report(54, expected::END_OF_FILE));
  // The end-of-run flush then has nothing left that this report does not cover.
  EXPECT_FALSE(run_until_end(s, [] { text_file::close_at_end(g_status); }).ended);
  EXPECT_EQ(s.err(), report(54, expected::END_OF_FILE));
}

TEST_F(TextFile, RefusedLastBytesAtTheCloseTurnSuccessIntoFailure) {
  g_lines = 3;
  script s;
  s.to_file.fail_from = 0;
  s.to_file.fail_errno = ENOSPC;
  EXPECT_FALSE(run_until_end(s, open_write_close).ended);
  EXPECT_EQ(g_status, 2);
  EXPECT_EQ(s.err(), expected::lost(ENOSPC));

  // An ending that already failed keeps its status.
  harness::fresh_run();
  g_status = 1;
  script t;
  t.to_file.fail_from = 0;
  t.to_file.fail_errno = ENOSPC;
  EXPECT_FALSE(run_until_end(t, open_write_close).ended);
  EXPECT_EQ(g_status, 1);
}

TEST_F(TextFile, OutputThatIsTheInputIsRefusedUntouched) {
  harness::write_file(g_path, "grid bytes");
  set72(g_infile, g_path);
  g_lines = 1;
  script s;
  harness::ending e = run_until_end(s, open_and_write);
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(s.err(), report(28, expected::SAME_FILE));
  EXPECT_TRUE(s.to_file.calls.empty());
  EXPECT_EQ(read_file(g_path), "grid bytes");
}

// A caller's name field longer than 72 characters: only its first 72 name
// the file, whatever stands after them.
TEST_F(TextFile, NameLongerThanItsFieldIsCutAt72) {
  static char long_name[100];
  std::memset(long_name, 'x', sizeof long_name);
  std::memcpy(long_name, g_name, 72);
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, [] {
                 text_file::open(long_name, sizeof long_name);
                 text_file::claim(g_infile);
                 text_file::write_header(g_infile);
                 text_file::close_at_end(g_status);
               }).ended);
  EXPECT_EQ(s.err(), "");
  EXPECT_EQ(read_file(g_path), expected::header_line("data.bin"));
}

// Opened again without a close, the channel starts empty: the bytes held for
// the first file go nowhere. A second close closes nothing.
TEST_F(TextFile, SecondOpenDropsTheHeldBytesAndSecondCloseClosesNothing) {
  const std::string first = "first.txt";  // relative: the working folder is the scratch one
  static char first_name[72];
  set72(first_name, first);
  script s;
  s.to_file.pass_through = true;
  EXPECT_FALSE(run_until_end(s, [] {
                 text_file::open(first_name, 72);
                 text_file::claim(g_infile);
                 text_file::write_header(g_infile);  // held: a new file is not handed over
                 open_write_close();
                 text_file::close_at_end(g_status);
               }).ended);
  EXPECT_EQ(s.err(), "");
  EXPECT_EQ(g_status, 0);
  EXPECT_EQ(read_file(first), "");
  EXPECT_EQ(read_file(g_path), expected::header_line("data.bin"));
  EXPECT_EQ(s.made[harness::CLOSE], 1);
}

TEST_F(TextFile, OpenFailures) {
  struct row {
    std::string name;
    std::string message;
  } rows[] = {
      {"/nonexistent-dir/out.txt", system_text(ENOENT)},
      {"/", system_text(EISDIR)},  // on Windows too, where the system refuses it for lack of access
      {"", system_text(ENOENT)},
  };
  for (const row& r : rows) {
    harness::fresh_run();
    set72(g_name, r.name);
    script s;
    harness::ending e = run_until_end(s, open_and_write);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(s.err(), report(27, r.message)) << r.name;
  }
}

#ifndef _WIN32  // Windows files have no mode bits to filter
// Readable and writable by everyone the umask lets through.
TEST_F(TextFile, NewFileGetsModeFilteredByUmask) {
  const struct {
    mode_t mask;
    mode_t mode;
  } rows[] = {{027, 0640}, {0, 0666}, {077, 0600}};
  g_lines = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mask);
    std::remove(g_path.c_str());
    harness::fresh_run();
    const mode_t old = umask(r.mask);
    script s;
    s.to_file.pass_through = true;
    EXPECT_FALSE(run_until_end(s, open_write_close).ended);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(g_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, r.mode);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}
#endif

}  // namespace
