// The binary stream routines on real files, every call through the seam;
// the refusals of the C library's stream calls are injected there.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/stop.h"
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

// Is the descriptor still open (not just flushed)?
#ifdef _WIN32
bool descriptor_open(int fd) { return _get_osfhandle(fd) != -1; }
#else
bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
#endif

// What a body that ends the process left, run in this process (on every
// system, Windows too): the seam catches the end, the script keeps what was
// written, and the modules are set back afterwards for the next row, with
// the script installed again.
struct run_end {
  bool ended;
  int status;
  std::string err;
  std::string out;
};

template <typename Body>
run_end run_to_end(Body body) {
  io.to_err = {};
  io.to_out = {};
  std::fill(std::begin(io.made), std::end(io.made), 0);  // a refusal's n-th call counts from here
  const harness::ending e = harness::run_until_end(io, body);
  const run_end r = {e.ended, e.status, io.err(), io.out()};
  harness::fresh_run();
  harness::install(io);
  return r;
}

class IosubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    harness::fresh_run();
    io = harness::script{};
    harness::install(io);
  }

  void TearDown() override {
    iosubs::closeio();
    harness::fresh_run();
    fs::current_path(old_cwd_);
  }

  void open_read(const std::string& name) { iosubs::openr(name.data(), len_of(name)); }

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
  // Windows names hold no control character: there the tab's row and the
  // decoy with a line feed cannot exist.
  auto possible = [](const std::string& name) {
#ifdef _WIN32
    return std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; });
#else
    return !name.empty();
#endif
  };
  // Files that a wrong cut would open instead.
  for (const char* decoy : {"my grid.bin", "lf\nrest", "shortXYZ"}) {
    if (possible(decoy)) write_file(decoy, "wrong file");
  }
  write_file(thirty + "bbbbbbbbbb", "wrong file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!possible(c.path)) continue;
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
    const run_end e = run_to_end([&] { c.open(c.name.data(), len_of(c.name)); });
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.stderr_bytes);
    EXPECT_EQ(e.out, "");
  }
  EXPECT_EQ(read_file("grid.bin"), "data");
}

void flush_marker(int& /*status*/) { stop::write_error_piece("<flush>"); }

TEST_F(IosubsTest, FailedOpenEndsThroughTheEndOfRunFlush) {
  const std::string name = fixed72("missing.bin");
  const run_end e = run_to_end([&] {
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
    const int32_t next = iosubs::FILE_POINTER;
    const run_end e = run_to_end([&] { iosubs::openwx(unit, c.name.data(), len_of(c.name)); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "fpx " + std::to_string(next) + "\n");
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
  const run_end e = run_to_end([&] { iosubs::openwx(unit, name.data(), len_of(name)); });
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

  // More items asked than 32 bits can count the bytes of: the file's end
  // stops the read, and only what it held reaches the buffer.
  const int32_t three[3] = {7, 8, 9};
  write_file("items.bin", bytes_of(three, sizeof three));
  open_read(fixed72("items.bin"));
  int32_t back[3] = {};
  const int32_t many = (int32_t{1} << 30) + 1;
  int32_t count = -1;
  iosubs::getbuf2(back, many, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(bytes_of(back, sizeof back), bytes_of(three, sizeof three));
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
// u a puthead of no bytes, R getbuf2, r getbuf, H gethead, 3 getbuf3 at
// offset 0.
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
    case 'u': iosubs::puthead(zero, data, zero, count); break;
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
      {"RuR", "rr"},  // no bytes to write: no write, and no turn either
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

// Every slot, 9 included, through each way of emptying the table. A close
// fails on /dev/full (the byte it flushes is refused) or is refused by the
// system; each failure gives its message and the loop goes on, so the good
// slots after it get their byte. initialize closes nothing: no byte reaches
// a file and nothing is printed.
enum close_failure { NO_FAILURE, FULL_DEVICE, REFUSED_CLOSE };

TEST_F(IosubsTest, EmptyingTheSlotTable) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  const std::string closeio_message = "Failed to close, likely not ever opened.\n";
  const std::string close_message = "cant close \n";
  struct Case {
    const char* what;
    void (*empty_all)();
    std::string message;
    int slots;             // numbered slots 1..slots opened, a byte put in each
    bool current;          // slot 0 opened too, a byte put in it
    close_failure failure;
    std::vector<int> failing;  // the slots whose close fails
  } const cases[] = {
      {"closeio, two full devices around a good file", iosubs::closeio, closeio_message, 3, false, FULL_DEVICE, {1, 3}},
      {"close, two full devices around a good file", iosubs::close, close_message, 3, false, FULL_DEVICE, {1, 3}},
      {"closeio, the first close refused", iosubs::closeio, closeio_message, 2, false, REFUSED_CLOSE, {1}},
      {"close, the first close refused", iosubs::close, close_message, 2, false, REFUSED_CLOSE, {1}},
      {"closeio, all ten slots", iosubs::closeio, closeio_message, 9, true, NO_FAILURE, {}},
      {"close, all ten slots, slot 9 full", iosubs::close, close_message, 9, true, FULL_DEVICE, {9}},
      {"closeio, slot 0 refused, the rest after it", iosubs::closeio, closeio_message, 9, true, REFUSED_CLOSE, {0}},
      {"initialize, all ten slots", iosubs::initialize, "", 9, true, NO_FAILURE, {}},
  };
  const std::string full = fixed72("/dev/full");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io.to_err.taken.clear();
    io.refusals.clear();
    io.made[harness::FCLOSE] = 0;
    iosubs::FILE_POINTER = 1;
    auto fails = [&](int slot) { return std::find(c.failing.begin(), c.failing.end(), slot) != c.failing.end(); };
    auto file_of = [](int slot) { return "slot" + std::to_string(slot) + ".bin"; };
    auto name_of = [&](int slot) { return c.failure == FULL_DEVICE && fails(slot) ? full : fixed72(file_of(slot)); };
    if (c.current) {
      const std::string name = name_of(0);
      iosubs::openw(name.data(), len_of(name));
    }
    for (int slot = 1; slot <= c.slots; ++slot) {
      const std::string name = name_of(slot);
      int32_t unit = 0;
      iosubs::openwx(unit, name.data(), len_of(name));
      ASSERT_EQ(unit, slot);
    }
    FILE* opened[10] = {};
    std::copy(std::begin(iosubs::fp), std::end(iosubs::fp), opened);
    int descriptors[10];
    for (int i = 0; i < 10; ++i) descriptors[i] = opened[i] != nullptr ? fileno(opened[i]) : -1;
    const char byte = 'x';
    const int32_t length = 1;
    int32_t count = -1;
    // Each byte is buffered by its stream; a full device refuses it at the close.
    for (int slot = c.current ? 0 : 1; slot <= c.slots; ++slot) {
      iosubs::puthead(slot, &byte, length, count);
      EXPECT_EQ(count, 1) << slot;
    }
    if (c.failure == REFUSED_CLOSE) {
      // The closes are made in slot order, so the nth one is that of the nth open slot.
      for (int slot : c.failing) io.refusals.push_back({harness::FCLOSE, c.current ? slot : slot - 1, EIO});
    }
    c.empty_all();
    std::string messages;
    for (size_t i = 0; i < c.failing.size(); ++i) messages += c.message;
    EXPECT_EQ(io.err(), messages);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(iosubs::fp[i], nullptr) << i;
    const bool closes = c.empty_all != iosubs::initialize;
    // Closed, not just flushed: the descriptor is gone.
    for (int i = 0; i < 10; ++i) {
      if (descriptors[i] >= 0) {
        EXPECT_EQ(!descriptor_open(descriptors[i]), closes) << i;
      }
    }
    for (int slot = c.current ? 0 : 1; slot <= c.slots; ++slot) {
      if (c.failure == FULL_DEVICE && fails(slot)) continue;
      EXPECT_EQ(read_file(file_of(slot)), closes ? "x" : "") << slot;
    }
    if (!closes) {
      EXPECT_EQ(iosubs::FILE_POINTER, c.slots + 1);
      for (FILE* f : opened)
        if (f != nullptr) std::fclose(f);  // initialize left them open
    }
  }
}

// With no file in a slot, and with zero lengths, every transfer counts zero
// and touches neither the buffer nor a file. A 65,536-byte block, the size
// of the routines' own read buffer, on a shorter file reads nothing into the
// caller's buffer either.
TEST_F(IosubsTest, EmptySlotsZeroLengthsAndABlockLongerThanTheFile) {
  int32_t buf[4] = {-1, -1, -1, -1};
  const int32_t zero = 0;
  int32_t count = -1;
  struct Step {
    const char* what;
    void (*call)(int32_t* buf, int32_t& count);
  } const empty_slot_steps[] = {
      {"gethead", [](int32_t* b, int32_t& n) { iosubs::gethead(b, 16, n); }},
      {"getbuf", [](int32_t* b, int32_t& n) { iosubs::getbuf(b, 4, n); }},
      {"getbuf2", [](int32_t* b, int32_t& n) { iosubs::getbuf2(b, 4, n); }},
      {"getbuf3", [](int32_t* b, int32_t& n) { iosubs::getbuf3(b, 4, n, 0); }},
      {"putbuf", [](int32_t* b, int32_t& n) { iosubs::putbuf(b, 4, n); }},
      {"putbuf2", [](int32_t* b, int32_t& n) { iosubs::putbuf2(b, 4, n); }},
      {"puthead on an empty unit", [](int32_t* b, int32_t& n) { iosubs::puthead(5, b, 16, n); }},
      {"putbufx on an empty unit", [](int32_t* b, int32_t& n) { iosubs::putbufx(5, b, 4, n); }},
      // Just outside the table on either side: no slot at all.
      {"puthead on unit 10", [](int32_t* b, int32_t& n) { iosubs::puthead(10, b, 16, n); }},
      {"putbufx on unit -1", [](int32_t* b, int32_t& n) { iosubs::putbufx(-1, b, 4, n); }},
      {"puthead on the lowest unit", [](int32_t* b, int32_t& n) { iosubs::puthead(INT32_MIN, b, 16, n); }},
  };
  // The current slot was written last and then closed: a read must not turn
  // a stream that is no longer there.
  const std::string written = fixed72("written.bin");
  iosubs::openw(written.data(), len_of(written));
  iosubs::putbuf2(buf, 1, count);
  iosubs::closeio();
  for (const Step& s : empty_slot_steps) {
    count = -1;
    s.call(buf, count);
    EXPECT_EQ(count, 0) << s.what;
    EXPECT_EQ(buf[0], -1) << s.what;
  }

  // Read last, then closed: a write must not turn it either.
  iosubs::openw(written.data(), len_of(written));
  iosubs::getbuf2(buf, 1, count);
  iosubs::closeio();
  for (const Step& s : empty_slot_steps) {
    count = -1;
    s.call(buf, count);
    EXPECT_EQ(count, 0) << s.what << ", read last";
  }
  count = -1;
  iosubs::puthead(0, buf, 4, count);
  EXPECT_EQ(count, 0);

  write_file("data.bin", std::string(100, 'd'));
  open_read(fixed72("data.bin"));
  int32_t out_unit = 0;
  const std::string out = fixed72("out.bin");
  iosubs::openwx(out_unit, out.data(), len_of(out));
  count = -1;
  iosubs::gethead(buf, zero, count);
  EXPECT_EQ(count, 0);
  count = -1;
  iosubs::puthead(out_unit, buf, zero, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buf[0], -1);

  std::vector<char> block(65536, '\x5A');
  const int32_t block_len = 65536;
  count = -1;
  iosubs::gethead(block.data(), block_len, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::string(block.begin(), block.end()), std::string(65536, '\x5A'));
  iosubs::closeio();
  EXPECT_EQ(read_file("out.bin"), "");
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

// The directory test of an open, refused: a stream whose facts cannot be had
// is taken for a file, as the platform's own test takes it, and read as one.
TEST_F(IosubsTest, RefusedDirectoryTestTakesTheStreamForAFile) {
  const int32_t stored[2] = {5, 6};
  write_file("grid.bin", bytes_of(stored, sizeof stored));
  io.refusals = {{harness::STREAM_IS_DIRECTORY, 0, EIO}};
  open_read(fixed72("grid.bin"));
  EXPECT_EQ(io.made[harness::STREAM_IS_DIRECTORY], 1);
  int32_t buf[2] = {-1, -1};
  int32_t n = 2;
  int32_t count = -1;
  iosubs::getbuf2(buf, n, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buf[1], 6);
  EXPECT_EQ(io.err(), "");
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

}  // namespace
