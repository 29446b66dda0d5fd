// The test harness's own rules, where a mistake in them would make the
// tables around the tool pass or fail for the wrong reason: what tells a run
// that wine never started from one that went wrong, and the repeat of such
// a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/expected.h"
#include "harness/grid_file.h"
#include "harness/scratch.h"

namespace {

using expected::closing;
using expected::PROMPTS;
using harness::tool_result;

std::string floats(const std::vector<float>& v) { return harness::little_endian(v); }

// A run wine never started ended with status 1 and wrote nothing; any other
// run is the tool's own doing.
TEST(WineStart, OnlyASilentStatusOneMeansNoStart) {
  struct row {
    tool_result r;
    bool never_started;
  } rows[] = {
      {{"", "", 1}, true},
      {{"", "", 0}, false},
      {{"", "", 3}, false},                                  // a crash
      {{"", "cant open in.bin\n", 1}, false},               // the tool's own status 1
      {{expected::PROMPT_Y, "", 1}, false},                  // the tool wrote
      {{"", "wine: could not load kernel32.dll\n", 1}, false},  // a failure that says so every time
  };
  for (const row& c : rows) {
    EXPECT_EQ(harness::wine_never_started(c.r), c.never_started) << c.r.status << " " << c.r.out << c.r.err;
  }
}

// The repeat itself, with a stand-in for wine that fails its first start in
// the way given. It is found on PATH, so that a scratch folder whose path
// holds a blank (a TMPDIR with one) does not split the command.
TEST(WineStart, ANeverStartedRunIsRepeatedAndLoggedAnyOtherStands) {
  SKIP_UNDER_TOOL_PREFIX("it puts its own command before the tool");
  const harness::scratch_dir scratch;
  const std::string log = scratch.path("repeats"), once = scratch.path("once");
  harness::write_file(scratch.path("fake-wine"),
                      "#!/bin/sh\n"
                      "if [ -e \"$ONCE\" ]; then rm \"$ONCE\"; printf \"$FAILURE\" >&2; exit \"$CODE\"; fi\n"
                      "exec \"$@\"\n");
  ASSERT_EQ(chmod(scratch.path("fake-wine").c_str(), 0755), 0);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (scratch.path() + ":" + path).c_str(), 1);
  setenv("QUELMORN_TOOL_COMMAND", "fake-wine", 1);
  setenv("QUELMORN_REPEAT_LOG", log.c_str(), 1);
  setenv("ONCE", once.c_str(), 1);
  harness::write_file(scratch.path("in.bin"), floats({1.0f}));
  struct row {
    const char* failure;
    const char* code;
    bool merged;
    bool repeated;
  } rows[] = {
      {"", "1", false, true},
      {"", "1", true, true},
      {"", "3", false, false},
      {"wine: could not load kernel32.dll\\n", "1", false, false},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(std::string(c.failure) + " status " + c.code);
    setenv("FAILURE", c.failure, 1);
    setenv("CODE", c.code, 1);
    harness::write_file(once, "");
    std::remove(log.c_str());
    std::remove(scratch.path("out.txt").c_str());
    tool_result r = harness::run_tool(
        {.args = {"in.bin", "out.txt"}, .input = "0 0\n0 0\n0\n", .cwd = scratch.path(), .err_to_out = c.merged});
    if (c.repeated) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(harness::file_exists(scratch.path("out.txt")));
      EXPECT_EQ(harness::read_file(log),
                "REPEAT: the tool with in.bin out.txt: wine did not start it (status 1, nothing written)\n");
    } else {
      EXPECT_EQ(r.status, std::atoi(c.code));
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(harness::file_exists(scratch.path("out.txt")));
      EXPECT_FALSE(harness::file_exists(log));
    }
  }
  setenv("PATH", path.c_str(), 1);
  unsetenv("QUELMORN_TOOL_COMMAND");
}

}  // namespace
