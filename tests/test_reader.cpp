#include "console/reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "console/stop.h"
#include "harness/expected.h"
#include "harness/scripted.h"

namespace {

using expected::report;
using expected::system_text;

// Standard input and the writes as the test scripts them.
harness::script io;

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The reads of the conversion run, with its statement numbers.
constexpr stop::statement NAME_STATEMENT = stop::STMT_READ_NAME;
constexpr stop::statement LATITUDE_STATEMENT = stop::STMT_READ_Y;
constexpr stop::statement LONGITUDE_STATEMENT = stop::STMT_READ_X;
constexpr stop::statement HEADER_STATEMENT = stop::STMT_READ_HEADER;
constexpr size_t NAME_LEN = 72;

bool read_pair(stop::statement statement, float* a, float* b) {
  stop::set_statement(statement);
  return harness::run_until_end([a, b] {
           reader::begin_read();
           reader::read_real_item(a);
           reader::read_real_item(b);
           reader::finish_list_read();
         })
      .ended;
}

bool read_header(int32_t* v) {
  stop::set_statement(HEADER_STATEMENT);
  return harness::run_until_end([v] {
           reader::begin_read();
           reader::read_integer_item(v);
           reader::finish_list_read();
         })
      .ended;
}

bool read_name(char* name) {
  stop::set_statement(NAME_STATEMENT);
  return harness::run_until_end([name] {
           reader::begin_read();
           reader::read_character_item(name, NAME_LEN);
           reader::finish_list_read();
         })
      .ended;
}

std::string padded(const std::string& s) { return s + std::string(NAME_LEN - s.size(), ' '); }

const float INF = std::numeric_limits<float>::infinity();
// Values the items hold before a read; a null item keeps them.
constexpr float KEEP_A = -901.0f;
constexpr float KEEP_B = -902.0f;
constexpr int32_t KEEP_HEADER = -7;
const char* const KEEP_NAME = "infile.grd";

// The decimal is rounded to double first, then to float.
float twice_rounded(double d) { return static_cast<float>(d); }

const std::string BAD_REAL_1 = expected::bad_real(1);
const std::string BAD_REAL_2 = expected::bad_real(2);
const std::string BAD_INTEGER_1 = expected::bad_integer(1);
const std::string OVERFLOW_1 = expected::integer_overflow(1);
const std::string ZERO_REPEAT_1 = expected::zero_repeat(1);
const std::string ZERO_REPEAT_2 = expected::zero_repeat(2);
const std::string REPEAT_OVERFLOW_1 = expected::repeat_overflow(1);
const std::string BAD_STRING_1 = expected::bad_string(1);
const std::string RANGE = expected::RANGE_ERROR;
const std::string END = expected::END_OF_FILE;

// How the input arrives: all at once, byte by byte, in uneven pieces.
const std::vector<std::vector<size_t>> ARRIVALS = {{}, {1}, {2, 5, 3}};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { start(""); }

  void TearDown() override {
    harness::fresh_run();
  }

  // Standard input is a stream unless a test says it is a regular file.
  static inline bool regular_input = false;

  static void start(const std::string& input, std::vector<size_t> pieces = {},
                    std::map<int, int> faults = {}) {
    harness::fresh_run();
    io = harness::script{};
    io.in.data = input;
    io.in.pieces = std::move(pieces);
    io.in.faults = std::move(faults);
    io.in.regular = regular_input;
    harness::install(io);
  }

  // Runs check once for every way the input may arrive, and again with
  // every line ending in carriage return and line feed.
  template <typename F>
  static void for_each_arrival(const std::string& input, F check) {
    for (bool cr : {false, true}) {
      for (const auto& pieces : ARRIVALS) {
        ::testing::Message how;
        how << (cr ? "CR LF lines, pieces of" : "LF lines, pieces of");
        for (size_t n : pieces) how << ' ' << n;
        if (pieces.empty()) how << " any size";
        SCOPED_TRACE(how);
        start(cr ? crlf(input) : input, pieces);
        check();
      }
    }
  }

  static void expect_failure(int statement, const std::string& message) {
    EXPECT_EQ(harness::exit_status, stop::STATUS_RUNTIME);
    EXPECT_EQ(io.err(), report(statement, message));
  }

  static void expect_clean() {
    EXPECT_EQ(io.err(), "");
    EXPECT_EQ(harness::exit_status, -1);
  }
};

struct pair_case {
  const char* input;
  float a;
  float b;
  std::string error;  // the report's message, or empty when the read succeeds
};

const pair_case PAIR_CASES[] = {
    // Separators, blank lines.
    {"10 20\n", 10, 20, ""},
    {"10,20\n", 10, 20, ""},
    {"10 , 20\n", 10, 20, ""},
    {"10\t20\n", 10, 20, ""},
    {"10\n20\n", 10, 20, ""},
    {"\n  \n\t\n10\n\n \n20\n", 10, 20, ""},
    {"1,5\n", 1, 5, ""},
    // Line ends mixed of CR, blanks and LF between two values, and a comma
    // alone on a line: one separator.
    {"10\r \n20\n", 10, 20, ""},
    {"10 \r \r\n \n20\n", 10, 20, ""},
    {"10\n,\n20\n", 10, 20, ""},
    {"10\n , \n\n20\n", 10, 20, ""},
    {",\n20\n", KEEP_A, 20, ""},
    // Null values and the comma across a line end.
    {",20\n", KEEP_A, 20, ""},
    {"10,,\n", 10, KEEP_B, ""},
    {"10,\n20\n", 10, 20, ""},
    {"10\n,20\n", 10, 20, ""},
    {"10,\n,20\n", 10, KEEP_B, ""},
    // Slash.
    {"/\n", KEEP_A, KEEP_B, ""},
    {"10/\n", 10, KEEP_B, ""},
    {"10 / 30\n", 10, KEEP_B, ""},
    {"10\n/\n", 10, KEEP_B, ""},
    {"\n/\n", KEEP_A, KEEP_B, ""},  // a slash on a later line ends the list before its first item
    // A lone CR is a separator that ends no line: the first item is null.
    {"\r0.1 0.2\n", KEEP_A, 0.1f, ""},
    // Repeat counts.
    {"2*7.5\n", 7.5f, 7.5f, ""},
    {"2*\n", KEEP_A, KEEP_B, ""},
    {"3*1\n", 1, 1, ""},
    {"1 2*5\n", 1, 5, ""},
    {"2*5/\n", 5, KEEP_B, ""},
    {"2* 5\n", KEEP_A, KEEP_B, ""},
    {"1*/ 5\n", KEEP_A, KEEP_B, ""},  // the slash after a null repeat still ends the list
    {"1*,\n20\n", KEEP_A, 20, ""},    // and its comma joins the line end into one separator
    {"002*-3\n", -3, -3, ""},
    {"2*.5\n", 0.5f, 0.5f, ""},
    {"200000000*1\n", 1, 1, ""},
    {"0*1\n", 0, 0, ZERO_REPEAT_1},
    {"1 00*1\n", 0, 0, ZERO_REPEAT_2},
    {"200000001*1\n", 0, 0, REPEAT_OVERFLOW_1},
    {"99999999999999999999*1\n", 0, 0, REPEAT_OVERFLOW_1},
    {"2 *5\n", 0, 0, BAD_REAL_2},
    {"2*3*4\n", 0, 0, BAD_REAL_1},
    {"2*-\n", 0, 0, BAD_REAL_1},
    // Only digits may begin a repeat count.
    {"-2*5\n", 0, 0, BAD_REAL_1},
    {"2.*5\n", 0, 0, BAD_REAL_1},
    {"2e1*5\n", 0, 0, BAD_REAL_1},
    {"1 +2*5\n", 0, 0, BAD_REAL_2},
    // Accepted forms, exponents with D and with a sign alone.
    {"1.5e2 1.5E2\n", 150, 150, ""},
    {"1.5d2 1.5D2\n", 150, 150, ""},
    {"1.5e+2 1.5+2\n", 150, 150, ""},
    {"15e1 15+1\n", 150, 150, ""},
    {"1.5-2 1.5e-2\n", twice_rounded(0.015), twice_rounded(0.015), ""},
    {".5 5.\n", 0.5f, 5, ""},
    {"+.5 -5\n", 0.5f, -5, ""},
    {". -.\n", 0, 0, ""},
    // A typed zero keeps its sign.
    {"-0 +0\n", -0.0f, 0, ""},
    {"-0.0e5 -.000\n", -0.0f, -0.0f, ""},
    {".e5 -.d-3\n", 0, 0, ""},
    // Refused forms.
    {"1.5.2\n", 0, 0, BAD_REAL_1},
    {"1e\n", 0, 0, BAD_REAL_1},
    {"1e+\n", 0, 0, BAD_REAL_1},
    {"1.5e2.0\n", 0, 0, BAD_REAL_1},
    {"- 5\n", 0, 0, BAD_REAL_1},
    {"+-1\n", 0, 0, BAD_REAL_1},
    {"+5*2\n", 0, 0, BAD_REAL_1},
    {".5*2\n", 0, 0, BAD_REAL_1},
    {"abc\n", 0, 0, BAD_REAL_1},
    {"Inf\n", 0, 0, BAD_REAL_1},
    {"NaN\n", 0, 0, BAD_REAL_1},
    {"1.5q2\n", 0, 0, BAD_REAL_1},
    {"1 1.5.2\n", 0, 0, BAD_REAL_2},
    {"1 1e\n", 0, 0, BAD_REAL_2},
    {"1 NaN 3\n", 0, 0, BAD_REAL_2},
    // Range: infinities and zero from the float step, errors only from the double step.
    {"1e39 -1e39\n", INF, -INF, ""},
    {"1e-40 1e-50\n", twice_rounded(1e-40), 0, ""},
    {"1e400\n", 0, 0, RANGE},
    {"1 -1e400\n", 0, 0, RANGE},
    // The double step fails when its nearest double is infinite, or for a
    // nonzero decimal, below the smallest normal double; an all-zero
    // mantissa is a zero of its sign whatever its exponent.
    {"1e309\n", 0, 0, RANGE},
    {"1.7976931348623158e308 -1.7976931348623157e308\n", INF, -INF, ""},
    {"1 -1.7976931348623159e308\n", 0, 0, RANGE},
    {"1e-310\n", 0, 0, RANGE},
    {"2e-324\n", 0, 0, RANGE},
    {"-2.2250738585072009e-308\n", 0, 0, RANGE},
    {"2.2250738585072014e-308 1e-50\n", 0, 0, ""},
    {"-2.2250738585072014d-308 -1e-50\n", -0.0f, -0.0f, ""},
    {"0e-400 -0.000+99999999999999999999\n", 0, -0.0f, ""},
    {"1e+99999999999999999999\n", 0, 0, RANGE},
    {"1 1e-99999999999999999999\n", 0, 0, RANGE},
    {"0.00000000000000000000000000000000000000000000000000001e+99999999999999999999\n", 0, 0, RANGE},
    // Ties to even, and the two roundings one after the other: the second
    // decimal lies just above the float midpoint 1 + 2^-24 but rounds to it
    // as a double, and that tie goes to 1.
    {"1.000000059604644775390625 1.000000178813934326171875\n", 1, 1.0000002384185791015625f, ""},
    {"1.0000000596046447762579867 -0.5\n", 1, -0.5f, ""},
    // End of input.
    {"", 0, 0, END},
    {"\n  \n", 0, 0, END},
    {"10\n", 0, 0, END},
    {"10 20", 0, 0, END},
    {"10 20 30", 0, 0, END},
    {"10 abc", 0, 0, END},
    {"1e", 0, 0, END},
};

TEST_F(ReaderTest, RealPairs) {
  for (const pair_case& c : PAIR_CASES) {
    SCOPED_TRACE(::testing::Message() << "input \"" << c.input << "\"");
    for_each_arrival(c.input, [&] {
      float a = KEEP_A;
      float b = KEEP_B;
      bool ended = read_pair(LATITUDE_STATEMENT, &a, &b);
      EXPECT_EQ(io.out(), "");
      if (!c.error.empty()) {
        EXPECT_TRUE(ended);
        expect_failure(LATITUDE_STATEMENT, c.error);
        return;
      }
      EXPECT_FALSE(ended) << io.err();
      expect_clean();
      // Bit for bit, so that the sign of a zero counts.
      EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(c.a)) << a;
      EXPECT_EQ(std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(c.b)) << b;
    });
  }
}

struct header_case {
  const char* input;
  int32_t value;
  std::string error;
};

const header_case HEADER_CASES[] = {
    {"1\n", 1, ""},
    {"+1\n", 1, ""},
    {"001\n", 1, ""},
    {"0000000000000000000000012\n", 12, ""},
    {"-0\n", 0, ""},
    {"-2147483647\n", -2147483647, ""},
    {"2147483647\n", 2147483647, ""},
    {"2*1\n", 1, ""},
    {"3*-4\n", -4, ""},
    {"1 2\n", 1, ""},
    {"5,6\n", 5, ""},
    {"\n \n 7\n", 7, ""},
    {",\n", KEEP_HEADER, ""},
    {"/\n", KEEP_HEADER, ""},
    {"2*\n", KEEP_HEADER, ""},
    {"2147483648\n", 0, OVERFLOW_1},
    {"-2147483648\n", 0, OVERFLOW_1},
    {"99999999999999999999\n", 0, OVERFLOW_1},
    {"1.0\n", 0, BAD_INTEGER_1},
    {"1e0\n", 0, BAD_INTEGER_1},
    {"yes\n", 0, BAD_INTEGER_1},
    {"+\n", 0, BAD_INTEGER_1},
    {"- 1\n", 0, BAD_INTEGER_1},
    {"1-2\n", 0, BAD_INTEGER_1},
    {"3*+\n", 0, BAD_INTEGER_1},
    {"+2*3\n", 0, BAD_INTEGER_1},
    {"-2*3\n", 0, BAD_INTEGER_1},
    {"0*1\n", 0, ZERO_REPEAT_1},
    {"", 0, END},
    {"1", 0, END},
    {"yes", 0, END},
};

TEST_F(ReaderTest, HeaderAnswer) {
  for (const header_case& c : HEADER_CASES) {
    SCOPED_TRACE(::testing::Message() << "input \"" << c.input << "\"");
    for_each_arrival(c.input, [&] {
      int32_t v = KEEP_HEADER;
      bool ended = read_header(&v);
      EXPECT_EQ(io.out(), "");
      if (!c.error.empty()) {
        EXPECT_TRUE(ended);
        expect_failure(HEADER_STATEMENT, c.error);
        return;
      }
      EXPECT_FALSE(ended) << io.err();
      expect_clean();
      EXPECT_EQ(v, c.value);
    });
  }
}

struct name_case {
  std::string input;
  std::string name;  // before padding to 72
  std::string error;
};

const std::string LONG_NAME = std::string(40, 'a') + std::string(40, 'b');

const name_case NAME_CASES[] = {
    {"new.txt\n", "new.txt", ""},
    {"  new.txt  \n", "new.txt", ""},
    {"'my file.txt'\n", "my file.txt", ""},
    {"'it''s'\n", "it's", ""},
    {"\"it's\"\n", "it's", ""},
    {"\"say \"\"hi\"\"\"\n", "say \"hi\"", ""},
    {"it's\n", "it's", ""},
    {"'a,b/c\td'\n", "a,b/c\td", ""},
    {"'multi\nline'\n", "multiline", ""},
    {"'q' \n", "q", ""},
    {"''\n", "", ""},
    {"a/b\n", "a", ""},
    {"a,b\n", "a", ""},
    {"C:\\data\\out.txt\n", "C:\\data\\out.txt", ""},
    {"12ab\n", "12ab", ""},
    {"12\n", "12", ""},
    {"3*x.txt\n", "x.txt", ""},
    {"+2*x\n", "+2*x", ""},  // a sign begins no repeat count
    {"'2'*x\n", "", BAD_STRING_1},
    {"2*'a b'\n", "a b", ""},
    {"\n\nlate.txt\n", "late.txt", ""},
    {LONG_NAME + "\n", LONG_NAME.substr(0, NAME_LEN), ""},
    {"'" + LONG_NAME + "'\n", LONG_NAME.substr(0, NAME_LEN), ""},
    // A comma, a slash or a null repeat leave the name from the command line.
    {",\n", KEEP_NAME, ""},
    {"/\n", KEEP_NAME, ""},
    {"2*\n", KEEP_NAME, ""},
    {"0*x\n", "", ZERO_REPEAT_1},
    {"'abc'x\n", "", BAD_STRING_1},
    {"200000001*x\n", "", REPEAT_OVERFLOW_1},
    {"'abc\n", "", END},
    {"'abc'", "", END},
    {"name", "", END},
};

TEST_F(ReaderTest, FileNameAnswer) {
  for (const name_case& c : NAME_CASES) {
    SCOPED_TRACE(::testing::Message() << "input \"" << c.input << "\"");
    for_each_arrival(c.input, [&] {
      // A guard byte past the item shows a store beyond its 72 characters.
      char name[NAME_LEN + 1];
      std::memcpy(name, padded(KEEP_NAME).data(), NAME_LEN);
      name[NAME_LEN] = '#';
      bool ended = read_name(name);
      EXPECT_EQ(io.out(), "");
      EXPECT_EQ(name[NAME_LEN], '#');
      if (!c.error.empty()) {
        EXPECT_TRUE(ended);
        expect_failure(NAME_STATEMENT, c.error);
        return;
      }
      EXPECT_FALSE(ended) << io.err();
      expect_clean();
      EXPECT_EQ(std::string(name, NAME_LEN), padded(c.name));
    });
  }
}

TEST_F(ReaderTest, WholeDialogueReadsEachAnswerFromItsOwnLine) {
  for_each_arrival("  new.txt extra words\n0 5 99\n\n0,10\n1 2\n", [] {
    char name[NAME_LEN];
    float ymin = KEEP_A, ymax = KEEP_B, xmin = KEEP_A, xmax = KEEP_B;
    int32_t header = KEEP_HEADER;
    ASSERT_FALSE(read_name(name)) << io.err();
    ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &ymin, &ymax)) << io.err();
    ASSERT_FALSE(read_pair(LONGITUDE_STATEMENT, &xmin, &xmax)) << io.err();
    ASSERT_FALSE(read_header(&header)) << io.err();
    EXPECT_EQ(std::string(name, NAME_LEN), padded("new.txt"));
    EXPECT_EQ(ymin, 0);
    EXPECT_EQ(ymax, 5);
    EXPECT_EQ(xmin, 0);
    EXPECT_EQ(xmax, 10);
    EXPECT_EQ(header, 1);
    EXPECT_EQ(io.in.pos, io.in.data.size());
  });
}

TEST_F(ReaderTest, NextReadStartsWhereThePreviousStopped) {
  // After a slash line, after a comma before the line end, and after a
  // quoted text over two lines the next answer is the following line.
  for_each_arrival("10\n/ 99\n7,\n2 3\n'long\nname' 5\n-1\n", [] {
    float a = KEEP_A, b = KEEP_B;
    int32_t header = KEEP_HEADER;
    char name[NAME_LEN];
    ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, KEEP_B);
    ASSERT_FALSE(read_header(&header)) << io.err();
    EXPECT_EQ(header, 7);
    ASSERT_FALSE(read_pair(LONGITUDE_STATEMENT, &a, &b)) << io.err();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    ASSERT_FALSE(read_name(name)) << io.err();
    EXPECT_EQ(std::string(name, NAME_LEN), padded("longname"));
    ASSERT_FALSE(read_header(&header)) << io.err();
    EXPECT_EQ(header, -1);
  });
}

TEST_F(ReaderTest, EndOfInputInALaterRead) {
  struct {
    const char* input;
    std::string message;
  } const cases[] = {
      {"0 5\n0", END},          // the last value has no line feed after it
      {"0 5\nabc", END},        // the bad value's line never ends
      {"0 5\n0 1e", END},       // the exponent never gets its digits
      {"0 5\nabc\n", BAD_REAL_1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for_each_arrival(c.input, [&] {
      float a = KEEP_A, b = KEEP_B;
      ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
      EXPECT_TRUE(read_pair(LONGITUDE_STATEMENT, &a, &b));
      expect_failure(LONGITUDE_STATEMENT, c.message);
    });
  }
}

TEST_F(ReaderTest, TakesNoInputBeyondTheAnswer) {
  // A console gives one line per read call; a further call would fail here,
  // so a reader that asked for more than the answer needs would report it.
  float a = KEEP_A, b = KEEP_B;
  start("10 20\n", {6}, {{1, EIO}});
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(b, 20);
  EXPECT_EQ(io.in.calls, 1);

  // A bad value whose line has ended is reported at once.
  start("1e\n", {}, {{1, EIO}});
  EXPECT_TRUE(read_pair(LATITUDE_STATEMENT, &a, &b));
  expect_failure(LATITUDE_STATEMENT, BAD_REAL_1);
  EXPECT_EQ(io.in.calls, 1);

  // An answer that ends on a carriage return is complete without the line
  // feed: a non-blocking pipe with nothing more in it must not end the run.
  int32_t header = KEEP_HEADER;
  start("1,\r", {}, {{1, EAGAIN}});
  ASSERT_FALSE(read_header(&header)) << io.err();
  EXPECT_EQ(header, 1);
  EXPECT_EQ(io.in.calls, 1);
  // The line feed that follows later still belongs to that line end.
  start("1,\r\n5\n");
  ASSERT_FALSE(read_header(&header)) << io.err();
  ASSERT_FALSE(read_header(&header)) << io.err();
  EXPECT_EQ(header, 5);
}

#ifndef _WIN32  // Windows pipes have no non-blocking mode
TEST_F(ReaderTest, NonBlockingPipeHoldingAnAnswerThatEndsOnACarriageReturn) {
  // The writer stays open and has nothing more to say: one more read would
  // fail with EAGAIN, so the answer must be complete without it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  const std::string answers = "0 0\r\n0 0.1\r\n1,\r";
  ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  const int saved_stdin = dup(0);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  close(fds[0]);
  platform::sys.read = platform::defaults().read;

  float ymin = KEEP_A, ymax = KEEP_B, xmin = KEEP_A, xmax = KEEP_B;
  int32_t header = KEEP_HEADER;
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &ymin, &ymax)) << io.err();
  ASSERT_FALSE(read_pair(LONGITUDE_STATEMENT, &xmin, &xmax)) << io.err();
  ASSERT_FALSE(read_header(&header)) << io.err();
  EXPECT_EQ(xmax, 0.1f);
  EXPECT_EQ(header, 1);
  expect_clean();
  close(fds[1]);
  dup2(saved_stdin, 0);
  close(saved_stdin);
}
#endif

TEST_F(ReaderTest, ReadFailures) {
  float a = KEEP_A, b = KEEP_B;
  start("10 20\n", {}, {{0, EIO}});
  EXPECT_TRUE(read_pair(LATITUDE_STATEMENT, &a, &b));
  expect_failure(LATITUDE_STATEMENT, system_text(EIO));

  // In the middle of an answer, after a first piece was taken.
  start("10 20\n", {4}, {{1, EBADF}});
  EXPECT_TRUE(read_pair(LONGITUDE_STATEMENT, &a, &b));
  expect_failure(LONGITUDE_STATEMENT, system_text(EBADF));
  EXPECT_EQ(a, 10);

  // Interrupted calls are repeated and are no failure.
  start("10 20\n", {}, {{0, EINTR}, {1, EINTR}});
  EXPECT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(b, 20);
  EXPECT_EQ(io.in.calls, 3);
}

class RegularFileTest : public ReaderTest {
 protected:
  void SetUp() override {
    regular_input = true;
    ReaderTest::SetUp();
  }
  void TearDown() override {
    ReaderTest::TearDown();
    regular_input = false;
  }
};

TEST_F(RegularFileTest, RefillReadsUntilTheFileEnds) {
  float a = KEEP_A, b = KEEP_B;
  start("10 20\n", {2});
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(b, 20);
  EXPECT_EQ(io.in.calls, 4);  // three pieces and the end of the file

  // Bytes taken before a failed call are read first; the failure comes next.
  start("10 20\n", {}, {{1, EIO}});
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(b, 20);
  int32_t header = KEEP_HEADER;
  EXPECT_TRUE(read_header(&header));
  expect_failure(HEADER_STATEMENT, system_text(EIO));
}

// A regular file that gives short reads, as Windows gives a file in text
// mode (each CR LF pair one byte shorter): every refill asks for no more
// than the room the buffer has left, over more than a buffer of answers.
TEST_F(RegularFileTest, ShortReadsOfARegularFileOverMoreThanABuffer) {
  std::string blank_lines;
  for (int i = 0; i < 4500; ++i) blank_lines += "\r\n";
  float a = KEEP_A, b = KEEP_B;
  start(blank_lines + "10 20\r\n", {5000});
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
}

// Standard input whose facts cannot be had is read as a stream, one read
// call per refill: a file's refill would go on to its end.
TEST_F(RegularFileTest, StandardInputWithoutFactsIsAStream) {
  float a = KEEP_A, b = KEEP_B;
  start("10 20\n", {2});
  io.in.describe_errno = EIO;
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(b, 20);
  EXPECT_EQ(io.in.calls, 3);  // "10", " 2", "0\n"
}

// A read that ends on a put-back line feed (its last separator a comma, the
// line end after it looked at) leaves the next read its own first byte: only
// a put-back carriage return takes a line feed along.
TEST_F(ReaderTest, APutBackLineFeedIsNotTakenForACarriageReturn) {
  for_each_arrival("0 0.1,\n\n,0.1 5\n", [] {
    float a = KEEP_A, b = KEEP_B;
    ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
    EXPECT_EQ(b, 0.1f);
    a = KEEP_A;
    b = KEEP_B;
    ASSERT_FALSE(read_pair(LONGITUDE_STATEMENT, &a, &b)) << io.err();
    EXPECT_EQ(a, 0.1f);
    EXPECT_EQ(b, 5);
  });
}

// A repeat count carries its value into the next item whatever that item's
// kind: a read whose items differ in kind ends with the internal error
// rather than store the value as another kind.
TEST_F(ReaderTest, RepeatedValueIntoAnItemOfAnotherKindIsAnInternalError) {
  static float a;
  static int32_t header;
  static char name[NAME_LEN];
  const struct {
    const char* input;
    stop::statement statement;
    void (*items)();
  } rows[] = {
      {"2*1.5\n", LATITUDE_STATEMENT, [] {
         reader::read_real_item(&a);
         reader::read_integer_item(&header);
       }},
      {"2*7\n", HEADER_STATEMENT, [] {
         reader::read_integer_item(&header);
         reader::read_character_item(name, NAME_LEN);
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    start(r.input);
    stop::set_statement(r.statement);
    EXPECT_TRUE(harness::run_until_end([&r] {
                  reader::begin_read();
                  r.items();
                }).ended);
    EXPECT_EQ(harness::exit_status, stop::STATUS_INTERNAL);
    EXPECT_EQ(io.err(),
              expected::locus(r.statement) + expected::internal_error("repeated value for an item of another kind"));
  }
}

TEST_F(ReaderTest, MultiMegabyteValues) {
  const size_t big = 6u << 20;
  char name[NAME_LEN];
  start("'" + std::string(big, 'x') + "\n" + std::string(big, 'y') + "' tail\n");
  ASSERT_FALSE(read_name(name)) << io.err();
  EXPECT_EQ(std::string(name, NAME_LEN), std::string(NAME_LEN, 'x'));
  EXPECT_EQ(io.in.pos, io.in.data.size());

  int32_t header = KEEP_HEADER;
  start(std::string(big, '0') + "42\n");
  ASSERT_FALSE(read_header(&header)) << io.err();
  EXPECT_EQ(header, 42);

  float a = KEEP_A, b = KEEP_B;
  start(std::string(big, '0') + "1.5 " + std::string(big, ' ') + "-2\n");
  ASSERT_FALSE(read_pair(LATITUDE_STATEMENT, &a, &b)) << io.err();
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, -2);
}

}  // namespace
