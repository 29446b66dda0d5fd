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

// What tells a run wine never started from one that went wrong: only wine's
// own lines, one from before the process had a thread, and no output.
TEST(WineStart, OnlyWinesLinesFromBeforeTheFirstThreadMeanNoStart) {
  const std::string failed_map = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n";
  struct row {
    std::string out, err;
    bool never_started;
  } rows[] = {
      {"", failed_map, true},
      {"", "0024:err:module:import_dll Library X not found\n" + failed_map, true},
      {"", "", false},                                            // silent: the tool's own doing as far as we know
      {"", "0024:err:seh:start_debugger unhandled\n", false},    // the process had a thread: the tool may have run
      {expected::PROMPT_Y, failed_map, false},                   // the tool wrote
      {"", failed_map + "At line 36 of file quelmorn.v2\n", false},
      {"", failed_map.substr(0, failed_map.size() - 1), false},  // not a whole line
      {"", "err:virtual text\n", false},                         // no channel
  };
  for (const row& c : rows) EXPECT_EQ(harness::wine_never_started(c.out, c.err), c.never_started) << c.out << c.err;
}

// The repeat itself, with a stand-in for wine that fails its first start.
TEST(WineStart, ANeverStartedRunIsRepeatedAndLoggedAnyOtherStands) {
  SKIP_UNDER_TOOL_PREFIX("it puts its own command before the tool");
  const harness::scratch_dir scratch;
  const std::string fake = scratch.path("fake-wine"), log = scratch.path("repeats"), once = scratch.path("once");
  harness::write_file(fake,
                      "#!/bin/sh\n"
                      "if [ -e " + once + " ]; then rm " + once + "; printf \"$FAILURE\" >&2; exit 1; fi\n"
                      "exec \"$@\"\n");
  ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  setenv("QUELMORN_TOOL_COMMAND", fake.c_str(), 1);
  setenv("QUELMORN_REPEAT_LOG", log.c_str(), 1);
  harness::write_file(scratch.path("in.bin"), floats({1.0f}));
  struct row {
    const char* failure;
    bool merged;
    bool repeated;
  } rows[] = {
      {"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\\n", false, true},
      {"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\\n", true, true},
      {"", false, false},
      {"0024:err:seh:start_debugger unhandled\\n", false, false},
  };
  for (const row& c : rows) {
    setenv("FAILURE", c.failure, 1);
    harness::write_file(once, "");
    std::remove(log.c_str());
    std::remove(scratch.path("out.txt").c_str());
    tool_result r = harness::run_tool(
        {.args = {"in.bin", "out.txt"}, .input = "0 0\n0 0\n0\n", .cwd = scratch.path(), .err_to_out = c.merged});
    if (c.repeated) {
      EXPECT_EQ(r.status, 0) << c.failure;
      EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(harness::file_exists(scratch.path("out.txt")));
      EXPECT_EQ(harness::read_file(log),
                "REPEAT: the tool with in.bin out.txt: wine did not start it: "
                "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n");
    } else {
      EXPECT_EQ(r.status, 1) << c.failure;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(harness::file_exists(scratch.path("out.txt")));
      EXPECT_FALSE(harness::file_exists(log));
    }
  }
  unsetenv("QUELMORN_TOOL_COMMAND");
}

}  // namespace
