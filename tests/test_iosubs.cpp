// The binary stream routines on real files, every call through the seam;
// the refusals of the C library's stream calls are injected there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/stop.h"
#include "conversion/byte_order.h"
#include "harness/scratch.h"
#include "harness/scripted.h"
#include "iosubs/iosubs.h"

namespace fs = std::filesystem;

namespace {

using harness::read_file;
using harness::write_file;

// What the routines write to standard output and standard error, and the
// refusals a test asks for.
harness::script io;

std::string bytes_of(const void* data, size_t len) { return std::string(static_cast<const char*>(data), len); }

// A name as the caller holds it: fixed-length text padded with blanks.
std::string fixed72(const std::string& text) { return text + std::string(72 - text.size(), ' '); }

int32_t len_of(const std::string& name) { return static_cast<int32_t>(name.size()); }

class IosubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    stop::reset_for_tests();
    iosubs::initialize();
    iosubs::FILE_POINTER = 1;  // a fresh process's value, whatever ran before
    io = harness::script{};
    harness::install(io);
  }

  void TearDown() override {
    iosubs::closeio();
    harness::uninstall();
    stop::reset_for_tests();
    fs::current_path(old_cwd_);
  }

  void open_read(const std::string& name) { iosubs::openr(name.data(), len_of(name)); }

  // Runs body in a child, which ends through the exit path.
  template <typename Body>
  static harness::child_ending ends_in_child(Body body) {
    return harness::run_in_child(io, body);
  }

  harness::scratch_dir dir_;
  fs::path old_cwd_;
};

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
      {fixed72("tab\tname"), 72, "tab\tname"},      // only blank and line feed end a name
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

// Each failed open ends the process with status 1 and its message alone.
TEST_F(IosubsTest, OpenFailuresReportTheCutPathAndEndWithStatusOne) {
  fs::create_directory("adir");
  write_file("grid.bin", "data");
  struct Case {
    void (*open)(const char*, const int32_t&);
    std::string name;
    bool refused;  // the system refuses the stream's open
    std::string stderr_bytes;
  };
  const Case cases[] = {
      {iosubs::openr, fixed72(" grid.bin"), false, "cant open \n"},  // leading blank: empty path
      {iosubs::openr, fixed72("missing.bin"), false, "cant open missing.bin\n"},
      {iosubs::openr, fixed72("adir"), false, "cant open adir\n"},  // a directory is not a file
      {iosubs::openr, fixed72("adir/"), false, "cant open adir/\n"},
      {iosubs::openw, fixed72("adir"), false, "cant open adir\n"},
      {iosubs::openw, fixed72("nodir/out.bin"), false, "cant open nodir/out.bin\n"},
      {iosubs::openr, std::string(30, 'z') + "0123456789", false, "cant open " + std::string(30, 'z') + "\n"},
      {iosubs::openr, fixed72("grid.bin"), true, "cant open grid.bin\n"},
      {iosubs::openw, fixed72("grid.bin"), true, "cant open grid.bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stderr_bytes);
    io.refusals.clear();
    if (c.refused) io.refusals.push_back({harness::FOPEN, 0, EACCES});
    const harness::child_ending e = ends_in_child([&] { c.open(c.name.data(), len_of(c.name)); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.stderr_bytes);
    EXPECT_EQ(e.out, "");
  }
  EXPECT_EQ(read_file("grid.bin"), "data");
}

void flush_marker(int& /*status*/) { stop::write_error_piece("<flush>"); }

TEST_F(IosubsTest, FailedOpenEndsThroughTheEndOfRunFlush) {
  const std::string name = fixed72("missing.bin");
  const harness::child_ending e = ends_in_child([&] {
    stop::register_end_of_run(flush_marker);
    iosubs::openr(name.data(), len_of(name));
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "cant open missing.bin\n<flush>");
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
  EXPECT_EQ(io.out(), "fpx 1\nfpx 2\nfpx 3\n");
  EXPECT_EQ(iosubs::fp[0], nullptr);  // numbered opens leave the current slot alone
  EXPECT_NE(iosubs::fp[3], nullptr);

  // Emptying the table does not hand the numbers out again.
  iosubs::initialize();
  EXPECT_EQ(iosubs::FILE_POINTER, 4);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
  // initialize closed nothing: the files are still open (and now unreachable).
}

TEST_F(IosubsTest, OpenwxThatCannotCreateStillPrintsItsUnit) {
  write_file("x.bin", "");
  struct Case {
    std::string name;
    bool refused;
  } const cases[] = {{fixed72("nodir/x.bin"), false}, {fixed72("x.bin"), true}};
  for (const Case& c : cases) {
    io.refusals.clear();
    if (c.refused) io.refusals.push_back({harness::FOPEN, 0, EACCES});
    int32_t unit = 0;
    const harness::child_ending e = ends_in_child([&] { iosubs::openwx(unit, c.name.data(), len_of(c.name)); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "fpx " + std::to_string(iosubs::FILE_POINTER) + "\n");
    EXPECT_EQ(e.err, "cant open " + c.name.substr(0, c.name.find(' ')) + "\n");
  }
}

TEST_F(IosubsTest, OpenwxPastSlotNineFailsWithoutCreatingTheFile) {
  int32_t unit = 0;
  for (int i = 1; i <= 9; ++i) {
    std::string name = fixed72("u" + std::to_string(i));
    iosubs::openwx(unit, name.data(), len_of(name));
  }
  EXPECT_EQ(unit, 9);
  io.to_out.taken.clear();
  const std::string name = fixed72("tenth.bin");
  const harness::child_ending e = ends_in_child([&] { iosubs::openwx(unit, name.data(), len_of(name)); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "cant open tenth.bin\n");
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

// The routines hand over the file's bytes as they lie; the run then takes
// them as little-endian values, so that a file means the same grid on every
// host. No pattern reads the same in both byte orders, so a swap done twice
// or not at all shows.
TEST_F(IosubsTest, GridValuesAreLittleEndianWhateverTheHost) {
  const uint32_t patterns[] = {0x3F800000u, 0xFFC00001u, 0x00000001u, 0x12345678u, 0x80FF7F01u};
  std::string file;
  for (uint32_t p : patterns)
    for (int j = 0; j < 4; ++j) file += static_cast<char>(p >> (8 * j));
  write_file("grid.bin", file);
  open_read(fixed72("grid.bin"));
  float values[5];
  int32_t n = 5;
  int32_t count = -1;
  iosubs::getbuf2(values, n, count);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(bytes_of(values, sizeof values), file);
  byte_order::floats_from_little_endian(values, 5);
  for (size_t i = 0; i < 5; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    EXPECT_EQ(bits, patterns[i]) << i;
  }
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
  EXPECT_EQ(io.err(), "");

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

// The current slot is opened for update, and the C standard asks for a
// positioning at every turn between writing and reading; glibc forgives its
// omission, other C libraries do not, so the calls themselves are checked.
std::string g_stream_calls;
platform::system_calls g_streams;  // the entries the recording ones pass on to
size_t record_fread(void* buf, size_t size, size_t n, FILE* f) {
  g_stream_calls += 'r';
  return g_streams.fread(buf, size, n, f);
}
size_t record_fwrite(const void* buf, size_t size, size_t n, FILE* f) {
  g_stream_calls += 'w';
  return g_streams.fwrite(buf, size, n, f);
}
int record_fseek(FILE* f, long offset, int whence) {
  g_stream_calls += offset == 0 && whence == SEEK_CUR ? 'p' : 's';
  return g_streams.fseek(f, offset, whence);
}

// One step on slot 0: W putbuf2, w putbuf, U puthead and X putbufx on unit 0,
// R getbuf2, r getbuf, H gethead, 3 getbuf3 at offset 0.
void slot0_step(char step) {
  int32_t data[2] = {0x11111111, 0x22222222};
  const int32_t n = 1;
  const int32_t zero = 0;
  const int32_t length = 4;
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
    default: FAIL() << "no step " << step;
  }
}

TEST_F(IosubsTest, CurrentSlotIsPositionedAtEveryTurnBetweenWritingAndReading) {
  struct Case {
    const char* steps;
    const char* calls;  // w write, r read, p positioned where it stands, s positioned elsewhere
  };
  const Case cases[] = {
      {"WR", "wpr"},  {"wr", "wpr"},   {"WH", "wpr"},     {"RW", "rpw"}, {"HU", "rpw"},
      {"RX", "rpw"},  {"WW", "ww"},    {"RR", "rr"},      {"R3", "rsr"}, {"W3R", "wsrr"},
      {"W3W", "wsrpw"}, {"WRWR", "wprpwpr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const std::string name = fixed72("update.bin");
    iosubs::openw(name.data(), len_of(name));
    g_stream_calls.clear();
    g_streams = platform::sys;
    platform::sys.fread = record_fread;
    platform::sys.fwrite = record_fwrite;
    platform::sys.fseek = record_fseek;
    for (const char* step = c.steps; *step != '\0'; ++step) slot0_step(*step);
    platform::sys = g_streams;
    EXPECT_EQ(g_stream_calls, c.calls);
    iosubs::closeio();
  }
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
  EXPECT_EQ(io.err(), "");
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
    io.to_err.taken.clear();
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
    EXPECT_EQ(io.err(), std::string(c.message) + c.message);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
    EXPECT_EQ(read_file("good.bin"), "x");  // the slot between the failures was closed
  }
}

// ---------------------------------------------------------------- refused stream calls

// A read refused by the system ends the transfer: what came before counts,
// nothing after it is read, and the caller's buffer beyond stays as it was.
TEST_F(IosubsTest, RefusedReadsEndTheTransfer) {
  std::string bytes(400000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  write_file("big.bin", bytes);
  struct Case {
    const char* what;
    int refused_read;  // which read call the system refuses
    int32_t n;         // 4-byte items asked
    int32_t expected;
    bool header;       // gethead of n * 4 bytes instead of getbuf2
  } const cases[] = {
      {"getbuf2, second bounce chunk refused", 1, 100000, 16384, false},
      {"getbuf2, first chunk refused", 0, 100, 0, false},
      {"gethead through the bounce buffer", 0, 77, 0, true},
      {"gethead larger than the bounce buffer", 0, 20000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io.refusals = {{harness::FREAD, c.refused_read, EIO}};
    io.made[harness::FREAD] = 0;
    open_read(fixed72("big.bin"));
    const size_t cap = static_cast<size_t>(c.n) * 4 + 4;
    std::vector<char> buf(cap, '\x5A');
    int32_t count = -1;
    if (c.header) {
      const int32_t length = c.n * 4;
      iosubs::gethead(buf.data(), length, count);
    } else {
      iosubs::getbuf2(buf.data(), c.n, count);
    }
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(io.made[harness::FREAD], c.refused_read + 1);
    const size_t got = static_cast<size_t>(c.expected) * 4;
    EXPECT_EQ(std::string(buf.data(), got), bytes.substr(0, got));
    EXPECT_EQ(std::string(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end()), std::string(cap - got, '\x5A'));
    iosubs::closeio();
  }
}

TEST_F(IosubsTest, RefusedPositioningReadsNothing) {
  const int32_t stored[4] = {11, 22, 33, 44};
  write_file("pos.bin", bytes_of(stored, sizeof stored));
  open_read(fixed72("pos.bin"));
  io.refusals = {{harness::FSEEK, 0, EINVAL}};
  int32_t buf[4] = {-1, -1, -1, -1};
  int32_t n = 4;
  int32_t count = -1;
  int32_t offset = 8;
  iosubs::getbuf3(buf, n, count, offset);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buf[0], -1);
  EXPECT_EQ(io.made[harness::FREAD], 0);
}

// A write the stream refuses gives a count of zero, in every slot.
TEST_F(IosubsTest, RefusedWritesCountZero) {
  int32_t unit = 0;
  const std::string numbered = fixed72("unit.bin");
  iosubs::openwx(unit, numbered.data(), len_of(numbered));
  const std::string current = fixed72("current.bin");
  iosubs::openw(current.data(), len_of(current));
  io.refusals = {{harness::FWRITE, -1, ENOSPC}};
  const int32_t words[2] = {1, 2};
  int32_t n = 2;
  int32_t count = -1;
  iosubs::puthead(unit, words, n, count);
  EXPECT_EQ(count, 0);
  count = -1;
  iosubs::putbufx(unit, words, n, count);
  EXPECT_EQ(count, 0);
  count = -1;
  iosubs::putbuf(words, n, count);
  EXPECT_EQ(count, 0);
  count = -1;
  iosubs::putbuf2(words, n, count);
  EXPECT_EQ(count, 0);
  // A unit outside the table is no slot at all.
  io.refusals.clear();
  const int32_t outside = 12;
  count = -1;
  iosubs::putbufx(outside, words, n, count);
  EXPECT_EQ(count, 0);
  iosubs::close();
  EXPECT_EQ(read_file("unit.bin"), "");
  EXPECT_EQ(read_file("current.bin"), "");
}

// A refused close is reported and the loop goes on: every slot is emptied
// and the slots after it are closed, their bytes written.
TEST_F(IosubsTest, RefusedClosesAreReportedAndTheLoopGoesOn) {
  struct Case {
    void (*close_all)();
    const char* message;
  } const cases[] = {
      {iosubs::closeio, "Failed to close, likely not ever opened.\n"},
      {iosubs::close, "cant close \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    io.to_err.taken.clear();
    io.refusals = {{harness::FCLOSE, 0, EIO}};
    io.made[harness::FCLOSE] = 0;
    iosubs::FILE_POINTER = 1;
    int32_t units[2] = {};
    for (int32_t& u : units) {
      const std::string name = fixed72("slot" + std::to_string(&u - units) + ".bin");
      iosubs::openwx(u, name.data(), len_of(name));
    }
    const char byte = 'x';
    int32_t length = 1;
    int32_t count = -1;
    for (int32_t u : units) iosubs::puthead(u, &byte, length, count);
    c.close_all();
    EXPECT_EQ(io.err(), c.message);
    EXPECT_EQ(io.made[harness::FCLOSE], 2);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr);
    EXPECT_EQ(read_file("slot1.bin"), "x");
  }
}

}  // namespace
