#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/stop.h"
#include "platform/system.h"
#include "iosubs/iosubs.h"

namespace fs = std::filesystem;

namespace {

std::string captured_out;
std::string captured_err;

// Keeps what the module sends to standard output and standard error; standard
// error still reaches the real descriptor so that death tests can see it.
ssize_t capture_write(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  if (fd == STDOUT_FILENO) {
    captured_out.append(p, count);
    return static_cast<ssize_t>(count);
  }
  if (fd == STDERR_FILENO) captured_err.append(p, count);
  return ::write(fd, buf, count);
}

// Sends standard output to standard error, so that a death test sees whether
// anything went to standard output before the end, and in which order.
ssize_t stdout_to_stderr(int fd, const void* buf, size_t count) {
  return ::write(fd == STDOUT_FILENO ? STDERR_FILENO : fd, buf, count);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bytes_of(const void* data, size_t len) { return std::string(static_cast<const char*>(data), len); }

// A name as the caller holds it: fixed-length text padded with blanks.
std::string fixed72(const std::string& text) { return text + std::string(72 - text.size(), ' '); }

int32_t len_of(const std::string& name) { return static_cast<int32_t>(name.size()); }

class IosubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh directory, on every platform.
    std::random_device rd;
    do dir_ = fs::temp_directory_path() / (std::string("iosubs_test_").append(std::to_string(rd())));
    while (!fs::create_directory(dir_));
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    stop::reset_for_tests();
    iosubs::initialize();
    iosubs::FILE_POINTER = 1;  // a fresh process's value, whatever ran before
    captured_out.clear();
    captured_err.clear();
    platform::sys.write = capture_write;
  }

  void TearDown() override {
    iosubs::closeio();
    platform::restore_defaults();
    stop::reset_for_tests();
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void open_read(const std::string& name) { iosubs::openr(name.data(), len_of(name)); }

  fs::path dir_;
  fs::path old_cwd_;
};

using IosubsDeathTest = IosubsTest;

// ---------------------------------------------------------------- names

TEST_F(IosubsTest, NameIsCutAtBlankLineFeedThirtyCharactersAndDeclaredLength) {
  const std::string thirty(30, 'a');
  struct Case {
    std::string name;  // the caller's bytes
    size_t len;        // the declared length
    std::string path;  // the file that must be opened
  };
  const Case cases[] = {
      {fixed72("grid.bin"), 72, "grid.bin"},
      {fixed72("my grid.bin"), 72, "my"},
      {fixed72(thirty + "bbbbbbbbbb"), 72, thirty},  // 40 characters
      {thirty, 30, thirty},                          // exactly 30, no padding
      {fixed72("lf\nrest"), 72, "lf"},
#ifndef _WIN32  // Windows names cannot hold a tab
      {fixed72("tab\tname"), 72, "tab\tname"},      // only blank and line feed end a name
#endif
      {"shortXYZ", 5, "short"},                      // the declared length ends it
  };
  // Files that a wrong cut would open instead.
  for (const char* decoy : {"my grid.bin", "lf\nrest", "shortXYZ"}) write_file(decoy, "wrong file");
  write_file(thirty + "bbbbbbbbbb", "wrong file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    write_file(c.path, "ok:" + c.path);
    // Unterminated storage, as the caller's text has no terminator either.
    std::vector<char> name(c.name.begin(), c.name.end());
    iosubs::openr(name.data(), static_cast<int32_t>(c.len));
    char buf[64] = {};
    int32_t len = static_cast<int32_t>(3 + c.path.size());
    int32_t count = -1;
    iosubs::gethead(buf, len, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(buf), "ok:" + c.path);
    iosubs::closeio();
  }
}

TEST_F(IosubsTest, OpenwCreatesTheCutNameAndEmptiesAnExistingFile) {
  const std::string forty = std::string(30, 'c') + std::string(10, 'd');
  iosubs::openw(forty.data(), len_of(forty));
  iosubs::closeio();
  EXPECT_TRUE(fs::exists(std::string(30, 'c')));
  EXPECT_FALSE(fs::exists(forty));

  write_file("old.bin", "previous contents");
  const std::string name = fixed72("old.bin");
  iosubs::openw(name.data(), len_of(name));
  iosubs::closeio();
  EXPECT_EQ(fs::file_size("old.bin"), 0u);
}

// ---------------------------------------------------------------- open failures

TEST_F(IosubsDeathTest, OpenFailuresReportTheCutPathAndEndWithStatusOne) {
  fs::create_directory("adir");
  struct Case {
    void (*open)(const char*, const int32_t&);
    std::string name;
    std::string stderr_bytes;
  };
  const Case cases[] = {
      {iosubs::openr, fixed72(" grid.bin"), "cant open \n"},  // leading blank: empty path
      {iosubs::openr, fixed72("missing.bin"), "cant open missing.bin\n"},
      {iosubs::openr, fixed72("adir"), "cant open adir\n"},  // a directory is not a file
      {iosubs::openr, fixed72("adir/"), "cant open adir/\n"},
      {iosubs::openw, fixed72("adir"), "cant open adir\n"},
      {iosubs::openw, fixed72("nodir/out.bin"), "cant open nodir/out.bin\n"},
      {iosubs::openr, std::string(30, 'z') + "0123456789", "cant open " + std::string(30, 'z') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stderr_bytes);
    EXPECT_EXIT(c.open(c.name.data(), len_of(c.name)), ::testing::ExitedWithCode(1),
                ::testing::Eq(c.stderr_bytes));
  }
}

void flush_marker(int& /*status*/) { stop::write_error_piece("<flush>"); }

TEST_F(IosubsDeathTest, FailedOpenEndsThroughTheEndOfRunFlush) {
  const std::string name = fixed72("missing.bin");
  EXPECT_EXIT(
      {
        stop::register_end_of_run(flush_marker);
        iosubs::openr(name.data(), len_of(name));
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("cant open missing.bin\n<flush>"));
}

// ---------------------------------------------------------------- numbered slots

TEST_F(IosubsTest, OpenwxHandsOutUnitsInTurnAndPrintsEach) {
  int32_t units[3] = {};
  const char* names[3] = {"a.bin", "b.bin", "c.bin"};
  for (int i = 0; i < 3; ++i) {
    std::string name = fixed72(names[i]);
    iosubs::openwx(units[i], name.data(), len_of(name));
  }
  EXPECT_EQ(units[0], 1);
  EXPECT_EQ(units[1], 2);
  EXPECT_EQ(units[2], 3);
  EXPECT_EQ(captured_out, "fpx 1\nfpx 2\nfpx 3\n");
  EXPECT_EQ(iosubs::fp[0], nullptr);  // numbered opens leave the current slot alone
  EXPECT_NE(iosubs::fp[3], nullptr);

  // Emptying the table does not hand the numbers out again.
  iosubs::initialize();
  EXPECT_EQ(iosubs::FILE_POINTER, 4);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
  // initialize closed nothing: the files are still open (and now unreachable).
}

TEST_F(IosubsDeathTest, OpenwxThatCannotCreateStillPrintsItsUnit) {
  const std::string name = fixed72("nodir/x.bin");
  int32_t unit = 0;
  const std::string expected = "fpx " + std::to_string(iosubs::FILE_POINTER) + "\ncant open nodir/x.bin\n";
  EXPECT_EXIT(
      {
        platform::sys.write = stdout_to_stderr;
        iosubs::openwx(unit, name.data(), len_of(name));
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(expected));
}

TEST_F(IosubsDeathTest, OpenwxPastSlotNineFailsWithoutCreatingTheFile) {
  int32_t unit = 0;
  for (int i = 1; i <= 9; ++i) {
    std::string name = fixed72("u" + std::to_string(i));
    iosubs::openwx(unit, name.data(), len_of(name));
  }
  EXPECT_EQ(unit, 9);
  const std::string name = fixed72("tenth.bin");
  EXPECT_EXIT(
      {
        platform::sys.write = stdout_to_stderr;
        iosubs::openwx(unit, name.data(), len_of(name));
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("cant open tenth.bin\n"));
  EXPECT_FALSE(fs::exists("tenth.bin"));
}

// ---------------------------------------------------------------- reads

TEST_F(IosubsTest, ShortHeaderGivesZeroAndLeavesTheFileAtItsEnd) {
  write_file("small.bin", std::string(100, 'h'));
  open_read(fixed72("small.bin"));
  std::vector<unsigned char> head(308, 0xAB);
  int32_t length = 308;
  int32_t count = -1;
  iosubs::gethead(head.data(), length, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(head, std::vector<unsigned char>(308, 0xAB));

  float values[4] = {};
  int32_t n = 4;
  iosubs::getbuf2(values, n, count);
  EXPECT_EQ(count, 0);
}

TEST_F(IosubsTest, HeaderThenValuesContinueFromTheCurrentPosition) {
  std::string head(308, '\0');
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<char>(i * 7);
  const float stored[5] = {1.5f, -2.25f, 0.0f, 3e30f, -1e-30f};
  write_file("grid.bin", head + bytes_of(stored, sizeof stored));
  open_read(fixed72("grid.bin"));

  char got_head[308];
  int32_t length = 308;
  int32_t count = -1;
  iosubs::gethead(got_head, length, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(bytes_of(got_head, 308), head);

  float values[8];
  for (float& v : values) v = 99.0f;
  int32_t n = 8;
  iosubs::getbuf2(values, n, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(bytes_of(values, sizeof stored), bytes_of(stored, sizeof stored));
  for (int i = 5; i < 8; ++i) EXPECT_EQ(values[i], 99.0f);
}

TEST_F(IosubsTest, ReadsCountWholeItemsAndKeepThePartialOneOutOfTheBuffer) {
  struct Case {
    const char* what;
    void (*read)(void*, const int32_t&, int32_t&);
    size_t item;
    size_t file_bytes;
    int32_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {"getbuf2 9 items + 2 bytes", iosubs::getbuf2, 4, 9 * 4 + 2, 10, 9},
      {"getbuf2 9 items + 3 bytes", iosubs::getbuf2, 4, 9 * 4 + 3, 10, 9},
      {"getbuf2 exact", iosubs::getbuf2, 4, 40, 10, 10},
      {"getbuf2 fewer asked", iosubs::getbuf2, 4, 40, 6, 6},
      {"getbuf2 n 0", iosubs::getbuf2, 4, 40, 0, 0},
      {"getbuf2 empty file", iosubs::getbuf2, 4, 0, 10, 0},
      {"getbuf2 1 byte", iosubs::getbuf2, 4, 1, 10, 0},
      {"getbuf 3 items + 1 byte", iosubs::getbuf, 2, 7, 5, 3},
      {"getbuf exact", iosubs::getbuf, 2, 10, 5, 5},
      // Across many bounce chunks, with the file ending inside the last item.
      {"getbuf2 large", iosubs::getbuf2, 4, 100003 * 4 + 3, 100005, 100003},
      {"getbuf large", iosubs::getbuf, 2, 200001 * 2 + 1, 200002, 200001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.file_bytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
    write_file("items.bin", bytes);
    open_read(fixed72("items.bin"));

    const size_t cap = (static_cast<size_t>(c.n) + 1) * c.item;
    std::vector<char> buf(cap, '\x5A');
    int32_t count = -1;
    c.read(buf.data(), c.n, count);
    ASSERT_EQ(count, c.expected);
    const size_t got = static_cast<size_t>(count) * c.item;
    EXPECT_TRUE(std::memcmp(buf.data(), bytes.data(), got) == 0);
    EXPECT_EQ(std::string(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end()), std::string(cap - got, '\x5A'));
    iosubs::closeio();
  }
}

TEST_F(IosubsTest, ReadsContinueWhereTheLastOneStopped) {
  int32_t stored[10];
  for (int i = 0; i < 10; ++i) stored[i] = 1000 + i;
  write_file("seq.bin", bytes_of(stored, sizeof stored));
  open_read(fixed72("seq.bin"));
  int32_t a[4] = {};
  int32_t b[10] = {};
  int32_t n = 4;
  int32_t count = -1;
  iosubs::getbuf2(a, n, count);
  EXPECT_EQ(count, 4);
  n = 10;
  iosubs::getbuf2(b, n, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(a[3], 1003);
  EXPECT_EQ(b[0], 1004);
  EXPECT_EQ(b[5], 1009);
}

TEST_F(IosubsTest, Getbuf3PositionsAtAByteOffset) {
  int32_t stored[10];
  for (int i = 0; i < 10; ++i) stored[i] = 0x01010101 * (i + 1);
  const std::string bytes = bytes_of(stored, sizeof stored);
  write_file("pos.bin", bytes);
  open_read(fixed72("pos.bin"));

  int32_t buf[4];
  int32_t n = 3;
  int32_t count = -1;
  int32_t offset = 8;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buf[0], stored[2]);
  EXPECT_EQ(buf[2], stored[4]);

  // The next plain read goes on from there.
  n = 1;
  iosubs::getbuf2(buf, n, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buf[0], stored[5]);

  // The offset counts bytes, not items.
  offset = 2;
  n = 2;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bytes_of(buf, 8), bytes.substr(2, 8));

  // Backwards is allowed; past the end gives nothing.
  offset = 36;
  n = 4;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buf[0], stored[9]);
  offset = 1000;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 0);
}

TEST_F(IosubsTest, Getbuf3WithAFailedPositioningReadsNothing) {
  int32_t stored[4] = {11, 22, 33, 44};
  write_file("pos.bin", bytes_of(stored, sizeof stored));
  open_read(fixed72("pos.bin"));
  int32_t first[1];
  int32_t n = 1;
  int32_t count = -1;
  iosubs::getbuf2(first, n, count);  // now at item 2

  int32_t buf[4] = {-1, -1, -1, -1};
  n = 4;
  int32_t offset = -4;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buf[0], -1);

  // Nothing was consumed either.
  n = 1;
  iosubs::getbuf2(buf, n, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buf[0], 22);
}

// ---------------------------------------------------------------- writes

TEST_F(IosubsTest, NumberedSlotWritesReadBackByteForByte) {
  int32_t unit = 0;
  const std::string name = fixed72("out.bin");
  iosubs::openwx(unit, name.data(), len_of(name));

  char head[308];
  for (size_t i = 0; i < sizeof head; ++i) head[i] = static_cast<char>(255 - i);
  const float values[6] = {0.1f, 1.0f, -7.5f, 1e10f, -0.0f, 65504.0f};
  int32_t length = 308;
  int32_t n = 6;
  int32_t count = -1;
  iosubs::puthead(unit, head, length, count);
  EXPECT_EQ(count, 1);
  iosubs::putbufx(unit, values, n, count);
  EXPECT_EQ(count, 6);
  iosubs::close();
  EXPECT_EQ(captured_err, "");

  // Raw bytes only: no record markers around the blocks.
  EXPECT_EQ(read_file("out.bin"), bytes_of(head, sizeof head) + bytes_of(values, sizeof values));

  open_read(fixed72("out.bin"));
  char got_head[308];
  float got[6];
  iosubs::gethead(got_head, length, count);
  EXPECT_EQ(count, 1);
  iosubs::getbuf2(got, n, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(bytes_of(got_head, 308), bytes_of(head, 308));
  EXPECT_EQ(bytes_of(got, sizeof got), bytes_of(values, sizeof values));
}

TEST_F(IosubsTest, CurrentSlotWritesReadBackThroughTheSameHandle) {
  const std::string name = fixed72("rw.bin");
  iosubs::openw(name.data(), len_of(name));
  const int16_t shorts[5] = {1, -2, 300, -32768, 32767};
  const int32_t words[3] = {7, -8, 2147483647};
  int32_t n = 5;
  int32_t count = -1;
  iosubs::putbuf(shorts, n, count);
  EXPECT_EQ(count, 5);
  n = 3;
  iosubs::putbuf2(words, n, count);
  EXPECT_EQ(count, 3);

  // The file was opened for update: positioning back lets it be read at once.
  int32_t got_words[3] = {};
  int32_t offset = 10;
  iosubs::getbuf3(got_words, n, count, offset);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(bytes_of(got_words, sizeof got_words), bytes_of(words, sizeof words));
  iosubs::closeio();
  EXPECT_EQ(fs::file_size("rw.bin"), 22u);

  open_read(fixed72("rw.bin"));
  int16_t got_shorts[5] = {};
  n = 5;
  iosubs::getbuf(got_shorts, n, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(bytes_of(got_shorts, sizeof got_shorts), bytes_of(shorts, sizeof shorts));
}

// The current slot is opened for update, and the C standard asks for a
// positioning at every turn between writing and reading; glibc forgives its
// omission, other C libraries do not, so the calls themselves are checked.
std::string g_stream_calls;
size_t record_fread(void* buf, size_t size, size_t n, FILE* f) {
  g_stream_calls += 'r';
  return std::fread(buf, size, n, f);
}
size_t record_fwrite(const void* buf, size_t size, size_t n, FILE* f) {
  g_stream_calls += 'w';
  return std::fwrite(buf, size, n, f);
}
int record_fseek(FILE* f, long offset, int whence) {
  g_stream_calls += offset == 0 && whence == SEEK_CUR ? 'p' : 's';
  return std::fseek(f, offset, whence);
}

// One step on slot 0: W putbuf2, w putbuf, U puthead and X putbufx on unit 0,
// R getbuf2, r getbuf, H gethead, 3 getbuf3 at offset 0.
void slot0_step(char step) {
  int32_t data[2] = {0x11111111, 0x22222222};
  int32_t n = 1;
  int32_t zero = 0;
  int32_t length = 4;
  int32_t count = 0;
  switch (step) {
    case 'W': iosubs::putbuf2(data, n, count); break;
    case 'w': iosubs::putbuf(data, n, count); break;
    case 'U': iosubs::puthead(zero, data, length, count); break;
    case 'X': iosubs::putbufx(zero, data, n, count); break;
    case 'R': iosubs::getbuf2(data, n, count); break;
    case 'r': iosubs::getbuf(data, n, count); break;
    case 'H': iosubs::gethead(data, length, count); break;
    case '3': iosubs::getbuf3(data, n, count, zero); break;
  }
}

TEST_F(IosubsTest, CurrentSlotIsPositionedAtEveryTurnBetweenWritingAndReading) {
  struct Case {
    const char* steps;
    const char* calls;  // w write, r read, p positioned where it stands, s positioned elsewhere
  };
  const Case cases[] = {
      {"WR", "wpr"}, {"wr", "wpr"}, {"WH", "wpr"},    {"RW", "rpw"},   {"HU", "rpw"},     {"RX", "rpw"},
      {"WW", "ww"},  {"RR", "rr"},  {"W3R", "wsrr"}, {"W3W", "wsrpw"}, {"R3", "rsr"},     {"WRWR", "wprpwpr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const std::string name = fixed72("update.bin");
    iosubs::openw(name.data(), len_of(name));
    g_stream_calls.clear();
    platform::sys.fread = record_fread;
    platform::sys.fwrite = record_fwrite;
    platform::sys.fseek = record_fseek;
    for (const char* step = c.steps; *step != '\0'; ++step) slot0_step(*step);
    platform::sys.fread = platform::defaults().fread;
    platform::sys.fwrite = platform::defaults().fwrite;
    platform::sys.fseek = platform::defaults().fseek;
    EXPECT_EQ(g_stream_calls, c.calls);
    iosubs::closeio();
  }
}

TEST_F(IosubsTest, UpdateStreamWritesLandWhereTheReadStopped) {
  const std::string name = fixed72("update.bin");
  iosubs::openw(name.data(), len_of(name));
  const int32_t first[3] = {1, 2, 3};
  const int32_t second = 20;
  int32_t got[3] = {};
  int32_t n = 3;
  int32_t one = 1;
  int32_t zero = 0;
  int32_t count = -1;
  iosubs::putbuf2(first, n, count);
  iosubs::getbuf3(got, one, count, zero);  // now after the first item
  EXPECT_EQ(got[0], 1);
  iosubs::putbuf2(&second, one, count);  // replaces the second item
  iosubs::getbuf2(got, one, count);      // the third, right after it
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got[0], 3);
  iosubs::closeio();
  const int32_t expected[3] = {1, 20, 3};
  EXPECT_EQ(read_file("update.bin"), bytes_of(expected, sizeof expected));
}

TEST_F(IosubsTest, WritesToAReadOnlySlotReportZero) {
  write_file("ro.bin", "abcd");
  open_read(fixed72("ro.bin"));
  const int32_t word = 5;
  int32_t n = 1;
  int32_t count = -1;
  iosubs::putbuf2(&word, n, count);
  EXPECT_EQ(count, 0);
  iosubs::closeio();
  EXPECT_EQ(read_file("ro.bin"), "abcd");
}

// ---------------------------------------------------------------- closing

TEST_F(IosubsTest, CloseAfterCloseioClosesNothingAndPrintsNothing) {
  write_file("in.bin", "data");
  open_read(fixed72("in.bin"));
  int32_t unit = 0;
  const std::string name = fixed72("out.bin");
  iosubs::openwx(unit, name.data(), len_of(name));
  iosubs::closeio();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
  iosubs::close();
  EXPECT_EQ(captured_err, "");
}

TEST_F(IosubsTest, FailedClosesAreReportedAndTheLoopGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  struct Case {
    void (*close_all)();
    const char* message;
  };
  const Case cases[] = {
      {iosubs::closeio, "Failed to close, likely not ever opened.\n"},
      {iosubs::close, "cant close \n"},
  };
  const std::string full = fixed72("/dev/full");
  const std::string good = fixed72("good.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    captured_err.clear();
    iosubs::FILE_POINTER = 1;
    int32_t units[3] = {};
    iosubs::openwx(units[0], full.data(), len_of(full));
    iosubs::openwx(units[1], good.data(), len_of(good));
    iosubs::openwx(units[2], full.data(), len_of(full));
    const char byte = 'x';
    int32_t length = 1;
    int32_t count = -1;
    // Each write is buffered; the failure shows only when the close flushes it.
    for (int32_t u : units) {
      iosubs::puthead(u, &byte, length, count);
      EXPECT_EQ(count, 1);
    }
    c.close_all();
    EXPECT_EQ(captured_err, std::string(c.message) + c.message);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
    EXPECT_EQ(read_file("good.bin"), "x");  // the slot between the failures was closed
  }
}

}  // namespace
