// The console output channel with scripted write calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_out.h"
#include "console/stop.h"
#include "harness/expected.h"
#include "harness/scripted.h"

namespace {

using expected::QUESTION;
using expected::report;
using expected::system_text;
using harness::run_until_end;
using harness::script;

// Resets on both sides of each test because buffered lines outlive a call: several tests count on
// lines from one run_until_end still waiting in the next.
class ConsoleOut : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh_run(); }
  void TearDown() override { harness::fresh_run(); }
};

// Each piece carries its length. The notice is 5 + 30 + 7 = 42 bytes, the name padded to 30; a
// leading blank and CR LF make 45. The question is 52 + 3 = 55.
void notice_and_question() {
  console::message_line({{"File ", 5}, {"out.txt                       ", 30}, {" exists", 7}});
  console::message_line({{"Please enter another name or same if ok to overwrite", 52}});
}

void prompt_y() { console::prompt("Enter ymin and ymax in degrees: ", 32); }

// expected::notice holds the notice and the question together; the first 45 bytes are the notice
// line alone.
const std::string NOTICE = expected::notice("out.txt").substr(0, 45);

TEST_F(ConsoleOut, NotATerminalLinesWaitForThePrompt) {
  script s;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_TRUE(s.to_out.calls.empty());
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  // Both lines and the prompt must leave in a single write, in the order they were given.
  ASSERT_EQ(s.to_out.calls.size(), 1u);
  EXPECT_EQ(s.to_out.calls[0], NOTICE + QUESTION + expected::PROMPT_Y);
  EXPECT_EQ(NOTICE.size(), 45u);
  EXPECT_EQ(QUESTION.size(), 55u);
}

TEST_F(ConsoleOut, TerminalLinesLeaveAtOnceTextThenLineEnd) {
  harness::fresh_run(harness::STDOUT_TERMINAL);
  script s;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  // Two calls a line: 43 bytes of text and CR LF, then 53 bytes and CR LF.
  ASSERT_EQ(s.to_out.calls.size(), 4u);
  EXPECT_EQ(s.to_out.calls[0], NOTICE.substr(0, 43));
  EXPECT_EQ(s.to_out.calls[1], "\r\n");
  EXPECT_EQ(s.to_out.calls[2], QUESTION.substr(0, 53));
  EXPECT_EQ(s.to_out.calls[3], "\r\n");
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  // The script keeps its calls across both runs, so the prompt alone adds the fifth.
  EXPECT_EQ(s.to_out.calls.size(), 5u);
}

TEST_F(ConsoleOut, PartialAndInterruptedWritesAreContinued) {
  script s;
  // At 7 bytes a call, with interruptions, the output matches only if each retry resumes at the
  // first byte not yet taken.
  s.to_out.max_per_call = 7;
  s.to_out.interrupt_each = true;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  EXPECT_EQ(s.out(), NOTICE + QUESTION + expected::PROMPT_Y);
}

TEST_F(ConsoleOut, RefusedPromptIsNotReportedAndItsBytesWait) {
  script s;
  s.to_out.fail_from = 0;
  s.to_out.fail_errno = EPIPE;
  EXPECT_FALSE(run_until_end(s, notice_and_question).ended);
  EXPECT_FALSE(run_until_end(s, prompt_y).ended);
  EXPECT_EQ(s.err(), "");
  // Lifts the refusal, so the final flush must deliver the kept bytes, once and in order.
  s.to_out.fail_from = -1;
  EXPECT_FALSE(run_until_end(s, [] { console::flush_at_end(); }).ended);
  EXPECT_EQ(s.out(), NOTICE + QUESTION + expected::PROMPT_Y);
}

// 8192 bytes hold 148 lines of 55 bytes (8140), then a text piece or a line
// end no longer fits, depending on what is placed.
void fill_then_long_item() {
  // Sets the statement that the report names, 23 here.
  stop::set_statement(stop::STMT_NOTICE);
  static const std::string text(52, 'a');
  // 8140 bytes are now waiting and 52 are free; the next line's blank and 60 bytes need 61, so
  // room must be made for the text.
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
  // One byte is left for a two-byte line end, so here it is the line end that forces the write.
  console::message_line({{item.data(), item.size()}});
}

// The same ENOSPC refusal is reported in two ways: as end of file when a text piece needs the
// room, and with the system's text when the line end does.
TEST_F(ConsoleOut, RefusedBytesWhileMakingRoomEndTheRun) {
  struct row {
    void (*body)();
    std::string err;
  } rows[] = {
      {fill_then_long_item, report(23, expected::END_OF_FILE)},
      {fill_then_line_end, report(57, system_text(ENOSPC))},
  };
  for (const row& r : rows) {
    harness::fresh_run();
    script s;
    s.to_out.fail_from = 0;
    s.to_out.fail_errno = ENOSPC;
    harness::ending e = run_until_end(s, r.body);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(s.err(), r.err);
  }
}

// On a terminal each line leaves as its text, then its line end in a call of
// its own; a refusal of either ends the run at once with the system's text,
// so no further call is made. A call that takes nothing and reports no error
// counts as a failure with EIO, not as a reason to try again.
TEST_F(ConsoleOut, TerminalRefusalsGiveTheSystemTextAndStopThere) {
  const std::string text = NOTICE.substr(0, 43);
  struct row {
    const char* what;
    // Calls count from 0 and -1 turns a setting off. fail_from 1 lets the text through and refuses
    // the line end; zero_at picks the call that takes nothing.
    int fail_from;
    int zero_at;
    std::vector<std::string> calls;
  } rows[] = {
      {"text refused", 0, -1, {text}},
      {"line end refused", 1, -1, {text, "\r\n"}},
      {"text taken as nothing", -1, 0, {text}},
      {"line end taken as nothing", -1, 1, {text, "\r\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    harness::fresh_run(harness::STDOUT_TERMINAL);
    stop::set_statement(stop::STMT_ASK_NAME);
    script s;
    s.to_out.fail_from = r.fail_from;
    // In the rows with fail_from -1 no call is refused with this error, so the EIO in their report
    // has to come from the console code.
    s.to_out.fail_errno = EIO;
    s.to_out.zero_at = r.zero_at;
    harness::ending e = run_until_end(s, notice_and_question);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(s.err(), report(24, system_text(EIO)));
    // The refused call is recorded as well, so the list also shows that nothing was tried after
    // it.
    EXPECT_EQ(s.to_out.calls, r.calls);
  }
}

TEST_F(ConsoleOut, APieceOfTheBuffersSizeFitsALongerOneIsAnInternalError) {
  stop::set_statement(stop::STMT_NOTICE);
  // Static, so the lambda can use it without a capture.
  static const std::string whole(8192, 'x');
  script full;
  EXPECT_FALSE(run_until_end(full, [] {
                 console::message_line({{whole.data(), whole.size()}});
                 console::flush_at_end();
               }).ended);
  EXPECT_EQ(full.err(), "");
  // Blank and text need 8193 bytes, so the blank leaves first. The text then fills the buffer
  // exactly, the line end pushes it out, and the final flush sends the CR LF.
  EXPECT_EQ(full.to_out.calls, (std::vector<std::string>{" ", whole, "\r\n"}));

  harness::fresh_run();
  stop::set_statement(stop::STMT_NOTICE);
  script s;
  harness::ending e = run_until_end(s, [] {
    // One byte more than the buffer holds, so emptying it could not help: the run ends with status
    // 3 instead of 2.
    static const std::string item(8193, 'x');
    console::message_line({{item.data(), item.size()}});
  });
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 3);
  EXPECT_EQ(s.err(), expected::locus(23) + expected::internal_error("output piece longer than its buffer"));
  // Not even the line's leading blank has been written.
  EXPECT_TRUE(s.to_out.calls.empty());
}

}  // namespace
