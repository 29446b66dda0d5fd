// The endings: stop with text, the reports, the guard and the exit path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/stop.h"
#include "harness/expected.h"
#include "harness/scripted.h"

namespace {

using expected::locus;
using expected::report;
using expected::system_text;
using harness::run_until_end;
using harness::script;

// Drives each way a run can end and checks what reaches standard error, the exit status and the
// work of the end-of-run flush. A test registers a flush, then hands run_until_end a script, which
// records the writes, and a body that calls into stop; the ending that comes back holds the
// status. The bodies are plain functions without captures, so the flush and the tests share their
// state through the globals here, which SetUp resets.
int g_flushes = 0;
// Below zero the flush leaves the status alone; from 0 up the value replaces it.
int g_raise_to = -1;

void counting_flush(int& status) {
  ++g_flushes;
  if (g_raise_to >= 0) status = g_raise_to;
}

struct ending_case {
  const char* name;
  // A plain function pointer, so the lambdas in the rows cannot capture anything.
  void (*body)();
  std::string err;
  int status;
};

// Each ending is a row of EveryEndingWithItsTextAndStatus; the fixture
// gives every test a fresh run whose flush counts its calls.
class Stop : public ::testing::TestWithParam<ending_case> {
 protected:
  void SetUp() override {
    harness::fresh_run();
    g_flushes = 0;
    g_raise_to = -1;
    stop::register_end_of_run(counting_flush);
  }
  void TearDown() override { harness::fresh_run(); }
};

std::vector<ending_case> endings() {
  // The 7 is the length of "Usage x", passed beside the text.
  return {
      {"StopWithText", [] { stop::stop_with_text("Usage x", 7); }, expected::stop_text("Usage x"), 0},
      {"EndOfInput",
       [] {
         // Set before the error, since the report names the statement: 33 is expected here, 27
         // after STMT_OPEN and 44 after STMT_READ_HEADER.
         stop::set_statement(stop::STMT_READ_Y);
         stop::runtime_error(stop::ERROR_END);
       },
       report(33, expected::END_OF_FILE), 2},
      {"SystemError",
       [] {
         stop::set_statement(stop::STMT_OPEN);
         stop::runtime_error(stop::ERROR_OS, ENOENT);
       },
       report(27, system_text(ENOENT)), 2},
      {"ValueError",
       [] {
         stop::set_statement(stop::STMT_READ_HEADER);
         stop::read_value_error("Bad integer for item 1 in list input");
       },
       report(44, expected::bad_integer(1)), 2},
      {"OutOfMemory",
       [] {
         errno = EINTR;  // not what is reported: the refusal's own error is
         stop::out_of_memory(ENOMEM);
       },
       expected::out_of_memory(ENOMEM), 1},
      {"InternalErrorStatementKnown",
       [] {
         // With a statement set, the locus for 54 precedes the message; the next row sets none and
         // expects the message alone.
         stop::set_statement(stop::STMT_DATA_LINE);
         stop::internal_error("printf is broken");
       },
       locus(54) + expected::internal_error("printf is broken"), 3},
      {"InternalErrorNoStatement", [] { stop::internal_error("broken"); }, expected::internal_error("broken"), 3},
      {"NormalEnd", [] { stop::end_run(0); }, "", 0},
  };
}

TEST_P(Stop, EveryEndingWithItsTextAndStatus) {
  const ending_case& c = GetParam();
  script s;
  harness::ending e = run_until_end(s, c.body);
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, c.status);
  EXPECT_EQ(s.err(), c.err);
  // Exactly one flush per ending, failed or normal: a second would run the end-of-run work twice.
  EXPECT_EQ(g_flushes, 1);
}

// The empty prefix keeps the suite's name plain, and the row's name becomes the test's, so names
// must be unique.
INSTANTIATE_TEST_SUITE_P(, Stop, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<ending_case>& row) { return std::string(row.param.name); });

// Trailing blanks count as text: 5 characters give 7 writes, with "STOP " and the newline each
// going out whole. As a TEST_F on a parameterised fixture it must not call GetParam.
TEST_F(Stop, StopTextGoesOutOneCharacterPerWrite) {
  script s;
  run_until_end(s, [] { stop::stop_with_text("abc  ", 5); });
  EXPECT_EQ(s.to_err.calls, (std::vector<std::string>{"STOP ", "a", "b", "c", " ", " ", "\n"}));
}

// The flush reports an error while the first report is still ending the run. The second adds no
// text, so only the report for 57 appears, and the status becomes 4 instead of 2.
TEST_F(Stop, AReportInsideAReportTripsTheGuard) {
  stop::register_end_of_run([](int&) { stop::runtime_error(stop::ERROR_END); });
  script s;
  harness::ending e = run_until_end(s, [] {
    stop::set_statement(stop::STMT_CLOSING);
    stop::runtime_error(stop::ERROR_END);
  });
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 4);
  EXPECT_EQ(s.err(), report(57, expected::END_OF_FILE));
}

TEST_F(Stop, TheFlushMayRaiseTheStatus) {
  g_raise_to = 2;
  script s;
  harness::ending e = run_until_end(s, [] { stop::end_run(0); });
  EXPECT_EQ(e.status, 2);
}

TEST_F(Stop, LostStandardErrorKeepsTheStatus) {
  script s;
  s.to_err.fail_from = 0;
  s.to_err.fail_errno = EBADF;
  harness::ending e = run_until_end(s, [] { stop::runtime_error(stop::ERROR_END); });
  EXPECT_EQ(e.status, 2);
}

// A loss found by the end-of-run flush adds its line after a report that is
// complete: the report guard is not consulted (that would give status 4) and
// the report's status stands; after a normal end it becomes 2.
TEST_F(Stop, LossAtTheEndAfterAReportAddsItsLineAndKeepsTheStatus) {
  struct row {
    void (*body)();
    std::string err;
    int status;
  } rows[] = {
      {[] {
         stop::set_statement(stop::STMT_READ_Y);
         stop::runtime_error(stop::ERROR_END);
       },
       report(33, expected::END_OF_FILE) + expected::lost(ENOSPC), 2},
      {[] { stop::end_run(stop::STATUS_NO_RESOURCE); }, expected::lost(ENOSPC), 1},
      {[] { stop::end_run(stop::STATUS_NORMAL); }, expected::lost(ENOSPC), 2},
  };
  // Each row ends a run, so each needs a fresh one with its flush registered again. The flush
  // passes its status reference on to lost_at_end, which turns 0 into 2 but leaves 1 and 2.
  for (const row& r : rows) {
    harness::fresh_run();
    stop::register_end_of_run([](int& status) { stop::lost_at_end(ENOSPC, status); });
    script s;
    harness::ending e = run_until_end(s, r.body);
    EXPECT_EQ(e.status, r.status) << r.err;
    EXPECT_EQ(s.err(), r.err);
  }
}

}  // namespace
