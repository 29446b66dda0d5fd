// The console output channel with scripted write calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console_out.h"
#include "console/stop.h"
#include "support.h"

namespace {

using support::report;
using support::run_until_end;
using support::write_script;

class ConsoleOut : public ::testing::Test {
 protected:
  void SetUp() override { stop::reset_for_tests(); }
  void TearDown() override { stop::reset_for_tests(); }
};

void notice_and_question() {
  console::message_line({{"File ", 5}, {"out.txt                       ", 30}, {" exists", 7}});
  console::message_line({{"Please enter another name or same if ok to overwrite", 52}});
}

void prompt_y() { console::prompt("Enter ymin and ymax in degrees: ", 32); }

const std::string NOTICE = " File out.txt                        exists\r\n";
const std::string QUESTION = " Please enter another name or same if ok to overwrite\r\n";

TEST_F(ConsoleOut, NotATerminalLinesWaitForThePrompt) {
  console::reset_for_tests(false);
  write_script s;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_TRUE(s.calls.empty());
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0], NOTICE + QUESTION + "Enter ymin and ymax in degrees: ");
  EXPECT_EQ(NOTICE.size(), 45u);
  EXPECT_EQ(QUESTION.size(), 55u);
}

TEST_F(ConsoleOut, TerminalLinesLeaveAtOnceTextThenLineEnd) {
  console::reset_for_tests(true);
  write_script s;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  ASSERT_EQ(s.calls.size(), 4u);
  EXPECT_EQ(s.calls[0], NOTICE.substr(0, 43));
  EXPECT_EQ(s.calls[1], "\r\n");
  EXPECT_EQ(s.calls[2], QUESTION.substr(0, 53));
  EXPECT_EQ(s.calls[3], "\r\n");
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  EXPECT_EQ(s.calls.size(), 5u);
}

TEST_F(ConsoleOut, PartialAndInterruptedWritesAreContinued) {
  console::reset_for_tests(false);
  write_script s;
  s.max_per_call = 7;
  s.eintr_first = true;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  EXPECT_EQ(s.delivered, NOTICE + QUESTION + "Enter ymin and ymax in degrees: ");
}

TEST_F(ConsoleOut, RefusedPromptIsNotReportedAndItsBytesWait) {
  console::reset_for_tests(false);
  write_script s;
  s.fail_after_calls = 0;
  s.fail_errno = EPIPE;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  EXPECT_EQ(s.err, "");
  s.fail_after_calls = -1;
  EXPECT_FALSE(run_until_end(s, [] { console::flush_at_end(); }).ended);
  EXPECT_EQ(s.delivered, NOTICE + QUESTION + "Enter ymin and ymax in degrees: ");
}

// 8192 bytes hold 148 lines of 55 bytes (8140), then a text piece or a line
// end no longer fits, depending on what is placed.
void fill_then_long_item() {
  stop::set_statement(stop::STMT_NOTICE);
  static const std::string text(52, 'a');
  for (int i = 0; i < 148; ++i) console::message_line({{text.data(), text.size()}});
  static const std::string long_item(60, 'b');
  console::message_line({{long_item.data(), long_item.size()}});
}

void fill_then_line_end() {
  stop::set_statement(stop::STMT_CLOSING);
  static const std::string text(52, 'a');
  for (int i = 0; i < 148; ++i) console::message_line({{text.data(), text.size()}});
  // 8140 + 1 + 50 = 8191: the two line-end bytes no longer fit.
  static const std::string item(50, 'c');
  console::message_line({{item.data(), item.size()}});
}

TEST_F(ConsoleOut, RefusedBytesWhileMakingRoomEndTheRun) {
  struct row {
    void (*body)();
    std::string err;
  } rows[] = {
      {fill_then_long_item, report(23, "End of file")},
      {fill_then_line_end, report(57, std::strerror(ENOSPC))},
  };
  for (const row& r : rows) {
    stop::reset_for_tests();
    console::reset_for_tests(false);
    write_script s;
    s.fail_after_calls = 0;
    s.fail_errno = ENOSPC;
    support::ending e = run_until_end(s, r.body);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(s.err, r.err);
  }
}

TEST_F(ConsoleOut, TerminalRefusalsGiveTheSystemText) {
  for (int fail_at : {0, 1}) {  // the text, then the line end
    stop::reset_for_tests();
    console::reset_for_tests(true);
    stop::set_statement(stop::STMT_ASK_NAME);
    write_script s;
    s.fail_after_calls = fail_at;
    s.fail_errno = EIO;
    support::ending e = run_until_end(s, notice_and_question);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(s.err, report(24, std::strerror(EIO))) << fail_at;
  }
}

}  // namespace
