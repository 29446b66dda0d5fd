// The endings: stop with text, the reports, the guard and the exit path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/stop.h"
#include "support.h"

namespace {

using support::run_until_end;
using support::write_script;

int g_flushes = 0;
int g_raise_to = -1;

void counting_flush(int& status) {
  ++g_flushes;
  if (g_raise_to >= 0) status = g_raise_to;
}

class Stop : public ::testing::Test {
 protected:
  void SetUp() override {
    stop::reset_for_tests();
    g_flushes = 0;
    g_raise_to = -1;
    stop::register_end_of_run(counting_flush);
  }
  void TearDown() override { stop::reset_for_tests(); }
};

struct ending_case {
  const char* name;
  void (*body)();
  std::string err;
  int status;
};

TEST_F(Stop, EveryEndingWithItsTextAndStatus) {
  const ending_case cases[] = {
      {"stop with text", [] { stop::stop_with_text("Usage x", 7); }, "STOP Usage x\n", 0},
      {"end of input",
       [] {
         stop::set_statement(stop::STMT_READ_Y);
         stop::runtime_error(stop::ERROR_END);
       },
       "At line 33 of file quelmorn.v2\nOrvane runtime error: End of file\n", 2},
      {"system error",
       [] {
         stop::set_statement(stop::STMT_OPEN);
         stop::runtime_error(stop::ERROR_OS, ENOENT);
       },
       "At line 27 of file quelmorn.v2\nOrvane runtime error: No such file or directory\n", 2},
      {"value error",
       [] {
         stop::set_statement(stop::STMT_READ_HEADER);
         stop::read_value_error("Bad integer for item 1 in list input");
       },
       "At line 44 of file quelmorn.v2\nOrvane runtime error: Bad integer for item 1 in list input\n", 2},
      {"out of memory",
       [] {
         errno = ENOMEM;
         stop::out_of_memory();
       },
       "Operating system error: Cannot allocate memory\nMemory allocation failed\n", 1},
      {"internal error, statement known",
       [] {
         stop::set_statement(stop::STMT_DATA_LINE);
         stop::internal_error("printf is broken");
       },
       "At line 54 of file quelmorn.v2\nInternal Error: printf is broken\n", 3},
      {"internal error, no statement", [] { stop::internal_error("broken"); }, "Internal Error: broken\n", 3},
      {"normal end", [] { stop::end_run(0); }, "", 0},
  };
  for (const ending_case& c : cases) {
    SetUp();
    write_script s;
    support::ending e = run_until_end(s, c.body);
    EXPECT_TRUE(e.ended) << c.name;
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(s.err, c.err) << c.name;
    EXPECT_EQ(g_flushes, 1) << c.name;
  }
}

TEST_F(Stop, StopTextGoesOutOneCharacterPerWrite) {
  int writes = 0;
  static int* counter = &writes;
  platform::sys.write = [](int, const void*, size_t n) -> ptrdiff_t {
    ++*counter;
    return static_cast<ssize_t>(n);
  };
  platform::sys.exit = [](int status) {
    support::exit_status = status;
    std::longjmp(support::exit_point, 1);
  };
  if (setjmp(support::exit_point) == 0) stop::stop_with_text("abc  ", 5);
  platform::restore_defaults();
  EXPECT_EQ(writes, 1 + 5 + 1);  // "STOP ", each character, the line feed
}

TEST_F(Stop, AReportInsideAReportTripsTheGuard) {
  stop::register_end_of_run([](int&) { stop::runtime_error(stop::ERROR_END); });
  write_script s;
  support::ending e = run_until_end(s, [] {
    stop::set_statement(stop::STMT_CLOSING);
    stop::runtime_error(stop::ERROR_END);
  });
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 4);
  EXPECT_EQ(s.err, "At line 57 of file quelmorn.v2\nOrvane runtime error: End of file\n");
}

TEST_F(Stop, TheFlushMayRaiseTheStatus) {
  g_raise_to = 2;
  write_script s;
  support::ending e = run_until_end(s, [] { stop::end_run(0); });
  EXPECT_EQ(e.status, 2);
}

TEST_F(Stop, LostStandardErrorKeepsTheStatus) {
  platform::sys.write = [](int, const void*, size_t) -> ptrdiff_t {
    errno = EBADF;
    return -1;
  };
  platform::sys.exit = support::catch_exit;
  int status = -1;
  if (setjmp(support::exit_point) == 0) {
    stop::runtime_error(stop::ERROR_END);
  } else {
    status = support::exit_status;
  }
  platform::restore_defaults();
  EXPECT_EQ(status, 2);
}

}  // namespace
