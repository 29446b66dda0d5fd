// The built tool run as a child: standard output, standard error, exit
// status and the file it leaves, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <cmath>
#include <limits>
#include <random>

#include "conversion/grid_walk.h"
#include "harness/expected.h"
#include "harness/grid_file.h"
#include "harness/layout.h"
#include "harness/child.h"
#include "harness/sanitizer.h"
#include "harness/scratch.h"
#include "reference/geometry_reference.h"

namespace {

using harness::in_kind;
using harness::out_kind;
using harness::run_tool;
using harness::tool_result;
using expected::closing;
using expected::header_line;
using expected::report;
using expected::system_text;
using expected::PROMPTS;
using expected::PROMPT_X;
using expected::PROMPT_Y;
using expected::USAGE_STOP;


std::string floats(const std::vector<float>& v) { return harness::little_endian(v); }

// A row of the node count's edge; see NodeCountAtTheEdgeOfThirtyTwoBits.
struct node_count_row {
  const char* name;
  const char* answers;
  bool converts;             ///< the run reaches its data lines (into /dev/full); else its memory is refused
  bool beyond_32_bit_hosts;  ///< refused only where 4-byte values of this many nodes cannot be addressed
};

class EndToEnd : public ::testing::TestWithParam<node_count_row> {
 protected:

  tool_result run(std::vector<std::string> args, const std::string& input, out_kind out = out_kind::pipe,
                  in_kind in = in_kind::pipe) {
    return harness::run_tool(
        {.args = std::move(args), .input = input, .in = in, .out = out, .cwd = dir});
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  harness::scratch_dir scratch;
  const std::string dir = scratch.path();
};

TEST_F(EndToEnd, UsageStopWithTooFewArguments) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"in.bin"}}) {
    tool_result r = run(args, "");
    EXPECT_EQ(r.err, USAGE_STOP);
    EXPECT_EQ(r.err.size(), 52u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_FALSE(harness::file_exists(path("in.bin")));
}

// One argument that is exactly --version or --help answers on standard
// output, in lines of their own that end in a line feed alone.
TEST_F(EndToEnd, VersionAndHelpAloneAnswerOnStandardOutput) {
  struct row {
    const char* flag;
    const char* begins;
    const char* holds;
  } rows[] = {
      {"--version", "quelmorn.v2 " QUELMORN_EXPECTED_VERSION "\n", "MIT licence"},
      {"--help", "Usage: quelmorn.v2 infile outfile\n", "man quelmorn.v2"},
  };
  for (const row& c : rows) {
    tool_result r = run({c.flag}, "");
    EXPECT_EQ(r.status, 0) << c.flag;
    EXPECT_EQ(r.err, "") << c.flag;
    EXPECT_EQ(r.out.substr(0, std::strlen(c.begins)), c.begins) << c.flag;
    EXPECT_NE(r.out.find(c.holds), std::string::npos) << c.flag;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.flag;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n') << c.flag;
  }
}

// Anything but the exact flag, alone, is the usage stop; with two arguments
// the flags are file names like any other.
TEST_F(EndToEnd, NeighboursOfTheFlagsKeepTheUsageStop) {
  for (const char* arg : {"--versio", "--version ", " --version", "-version", "--VERSION", "--version=1", "-V",
                          "--hel", "--help=", "-help", "--HELP", "-h", "--", "-", ""}) {
    tool_result r = run({arg}, "");
    EXPECT_EQ(r.err, USAGE_STOP) << '"' << arg << '"';
    EXPECT_EQ(r.out, "") << '"' << arg << '"';
    EXPECT_EQ(r.status, 0) << '"' << arg << '"';
  }
  for (const auto& [infile, outfile] : {std::pair{"--version", "--help"}, std::pair{"--help", "out.txt"}}) {
    SCOPED_TRACE(std::string(infile) + " " + outfile);
    harness::write_file(path(infile), floats({2.5f}));
    tool_result r = run({infile, outfile}, "0 0\n0 0\n0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, PROMPTS + closing(outfile));
    EXPECT_EQ(harness::read_file(path(outfile)), header_line(infile) + "     0.00     0.00 0.25000E+01\r\n");
  }
}

// A refusal of --version's lines is said: a full device, and a pipe whose
// reader has quit (Broken pipe on every system).
TEST_F(EndToEnd, VersionRefusedByStandardOutputIsReported) {
  struct row {
    out_kind out;
    int err;
  } rows[] = {{out_kind::dev_full, ENOSPC}, {out_kind::reader_gone, EPIPE}};
  for (const row& c : rows) {
    SCOPED_TRACE(system_text(c.err));
    if (c.out == out_kind::dev_full && harness::tool_prefixed()) continue;  // /dev/full needs the native child
    tool_result r = run({"--version"}, "", c.out);
    EXPECT_EQ(r.err, expected::lost(c.err));
    EXPECT_EQ(r.status, 2);
  }
}

// The sample-grid tool takes the tool's two options by the same rule: only
// as the one argument, each on standard output with status 0.
TEST(SampleGrid, VersionAndHelpAloneAnswerOnStandardOutput) {
  const harness::scratch_dir scratch;
  const std::vector<std::string> sample = harness::built_program_command(QUELMORN_SAMPLE_TOOL);
  const std::string usage = "usage: quelmorn.v2-sample-grid OUT.bin NX NY [--header]\n";
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out_begins;  // standard output begins with this
    std::string err;
  } rows[] = {
      {{"--version"}, 0, "quelmorn.v2-sample-grid " QUELMORN_EXPECTED_VERSION "\nFree software under the MIT", ""},
      {{"--help"}, 0, "Usage: quelmorn.v2-sample-grid out.bin nx ny [--header]\n", ""},
      {{"--versio"}, 2, "", usage},
      {{"-h"}, 2, "", usage},
      {{}, 2, "", usage},
      {{"g.bin", "2", "--version"}, 2, "", "quelmorn.v2-sample-grid: NX and NY must be positive whole numbers\n"},
      {{"g.bin", "2", "1", "--version"}, 2, "", "quelmorn.v2-sample-grid: unknown option --version\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.args.empty() ? "(no argument)" : c.args[0] + (c.args.size() > 1 ? " ..." : ""));
    harness::tool_options o;
    o.command = sample;
    o.command.insert(o.command.end(), c.args.begin(), c.args.end());
    o.cwd = scratch.path();
    tool_result r = run_tool(o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.substr(0, c.out_begins.size()), c.out_begins);
    if (c.status == 0) {
      EXPECT_EQ(r.out.back(), '\n');
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_FALSE(harness::file_exists(scratch.path("g.bin")));
  // Standard output refused: said on standard error, status 1.
  harness::tool_options full;
  full.command = sample;
  full.command.push_back("--version");
  full.out = out_kind::dev_full;
  tool_result r = run_tool(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quelmorn.v2-sample-grid: standard output: " + system_text(ENOSPC) + "\n");
}

TEST_F(EndToEnd, ExampleRunGivesNodesInGridOrder) {
  std::vector<float> z(5151);
  for (size_t i = 0; i < z.size(); ++i) z[i] = static_cast<float>(i + 1);
  harness::write_file(path("in.bin"), floats(z));
  tool_result r = run({"in.bin", "out.txt", "extra", "ignored"}, "0 5\n0 10\n0\n", out_kind::file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
  EXPECT_EQ(r.out.size(), 192u);

  std::string file = harness::read_file(path("out.txt"));
  ASSERT_EQ(file.size(), 57u + 32u * 5151u);
  EXPECT_EQ(file.substr(0, 57), header_line("in.bin"));
  auto line = [&](size_t k) { return file.substr(57 + 32 * (k - 1), 32); };
  EXPECT_EQ(line(1), "     0.00     5.00 0.10000E+01\r\n");
  EXPECT_EQ(line(2), "     0.10     5.00 0.20000E+01\r\n");
  EXPECT_EQ(line(101), "    10.00     5.00 0.10100E+03\r\n");
  EXPECT_EQ(line(102), "     0.00     4.90 0.10200E+03\r\n");
  EXPECT_EQ(line(5151), "    10.00     0.00 0.51510E+04\r\n");
}

TEST_F(EndToEnd, ReversedRangesRunFromTheCornerOutward) {
  harness::write_file(path("in.bin"), "");
  tool_result r = run({"in.bin", "out.txt"}, "5 0\n10 0\n0\n");
  EXPECT_EQ(r.status, 0);
  std::string file = harness::read_file(path("out.txt"));
  ASSERT_EQ(file.size(), 57u + 32u * 4851u);
  auto line = [&](size_t k) { return file.substr(57 + 32 * (k - 1), 32); };
  EXPECT_EQ(line(1), "    10.00     0.00 0.00000E+00\r\n");
  EXPECT_EQ(line(99), "    19.80     0.00 0.00000E+00\r\n");
  EXPECT_EQ(line(100), "    10.00     0.10 0.00000E+00\r\n");
  EXPECT_EQ(line(4851), "    19.80     4.80 0.00000E+00\r\n");
}

TEST_F(EndToEnd, HeaderRecordSkippedOnlyForOne) {
  std::string head(308, 'H');
  std::vector<float> z = {1.5f, -2.0f};
  harness::write_file(path("in.bin"), head + floats(z));
  struct row {
    const char* answer;
    bool skipped;
  } rows[] = {{"1", true}, {"2", false}, {"0", false}, {"-1", false},
               // A null answer leaves the answer as it was before the read: no header record.
               {",", false}, {"/", false}};
  for (const row& c : rows) {
    tool_result r = run({"in.bin", "out.txt"}, std::string("0 0\n0 0.1\n") + c.answer + "\n");
    ASSERT_EQ(r.status, 0) << c.answer;
    std::string file = harness::read_file(path("out.txt"));
    ASSERT_EQ(file.size(), 57u + 64u) << c.answer;
    if (c.skipped) {
      EXPECT_EQ(file.substr(57), "     0.00     0.00 0.15000E+01\r\n     0.10     0.00 -.20000E+01\r\n");
    } else {
      EXPECT_EQ(file.substr(57 + 19, 11), "0.20509E+06") << c.answer;  // the bytes "HHHH"
    }
    std::remove(path("out.txt").c_str());
  }
}

TEST_F(EndToEnd, ShortFileLeavesMissingValuesZero) {
  // Two whole values and two bytes of a third.
  std::string bytes = floats({3.0f, 4.0f}) + std::string("\x40\x40", 2);
  harness::write_file(path("in.bin"), bytes);
  tool_result r = run({"in.bin", "out.txt"}, "0 0\n0 0.3\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string file = harness::read_file(path("out.txt"));
  EXPECT_EQ(file.substr(57),
            "     0.00     0.00 0.30000E+01\r\n"
            "     0.10     0.00 0.40000E+01\r\n"
            "     0.20     0.00 0.00000E+00\r\n"
            "     0.30     0.00 0.00000E+00\r\n");
}

TEST_F(EndToEnd, EmptyGridWritesOnlyTheHeaderLine) {
  harness::write_file(path("in.bin"), floats({1.0f}));
  tool_result r = run({"in.bin", "out.txt"}, "0 5\n0 -0.1\n0\n", out_kind::file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PROMPTS + closing("out.txt"));
  EXPECT_EQ(harness::read_file(path("out.txt")), header_line("in.bin"));
}

TEST_F(EndToEnd, MissingInputFile) {
  tool_result r = run({"missing.bin", "out.txt"}, "0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected::cant_open("missing.bin"));
  EXPECT_EQ(r.out, PROMPTS);
  EXPECT_EQ(harness::read_file(path("out.txt")), header_line("missing.bin"));
}

TEST_F(EndToEnd, DirectoryAsInputFile) {
  tool_result r = run({".", "out.txt"}, "0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected::cant_open("."));
  EXPECT_EQ(harness::read_file(path("out.txt")), header_line("."));
}

TEST_F(EndToEnd, OutputInMissingDirectory) {
  tool_result r = run({"in.bin", "nodir/out.txt"}, "0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(27, system_text(ENOENT)));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(harness::file_exists(path("nodir")));
}

TEST_F(EndToEnd, DirectoryAsOutputFile) {
  tool_result r = run({"in.bin", "."}, ".\n0 0\n0 0\n0\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(27, system_text(EISDIR)));
  EXPECT_EQ(r.out, expected::notice("."));
}

// The output name is followed through a symbolic link as a shell redirection
// follows it: a dangling link counts as no file and its target is created;
// a link to a file brings the notice, and the file is replaced, the link kept.
TEST_F(EndToEnd, OutputNameFollowsALink) {
  harness::write_file(path("in.bin"), floats({1.0f}));
  const std::string whole = header_line("in.bin") + "     0.00     0.00 0.10000E+01\r\n";
  ASSERT_EQ(::symlink("target.txt", path("link.txt").c_str()), 0);
  for (bool target_there : {false, true}) {
    SCOPED_TRACE(target_there ? "a link to a file" : "a dangling link");
    const std::string answers = target_there ? "link.txt\n0 0\n0 0\n0\n" : "0 0\n0 0\n0\n";
    tool_result r = run({"in.bin", "link.txt"}, answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, (target_there ? expected::notice("link.txt") : "") + PROMPTS + closing("link.txt"));
    EXPECT_EQ(harness::read_file(path("target.txt")), whole);
    struct stat st;
    ASSERT_EQ(::lstat(path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    harness::write_file(path("target.txt"), std::string(500, 'x'));
  }
}

// End of input at each read, with what the text grid file holds then.
TEST_F(EndToEnd, EndOfInputAtEachQuestion) {
  harness::write_file(path("in.bin"), floats({1.0f}));
  struct row {
    std::string input;
    int statement;
    std::string out;
  } rows[] = {
      {"0 0\n", 36, expected::PROMPT_Y + expected::PROMPT_X},
      {"", 33, expected::PROMPT_Y},
      {"0 0\n0 0\n", 44, PROMPTS},
      // The slash ends the answer without a look past it; the read's end then
      // finds no line feed to take.
      {"0 0\n0 0\n0/", 44, PROMPTS},
  };
  for (const row& c : rows) {
    tool_result r = run({"in.bin", "new.txt"}, c.input);
    EXPECT_EQ(r.status, 2) << c.statement;
    EXPECT_EQ(r.err, report(c.statement, expected::END_OF_FILE));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(harness::read_file(path("new.txt")), header_line("in.bin"));
    std::remove(path("new.txt").c_str());
  }

  // While the new name is awaited the existing file is untouched.
  harness::write_file(path("old.txt"), "old content");
  tool_result r = run({"in.bin", "old.txt"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report(25, expected::END_OF_FILE));
  EXPECT_EQ(r.out, expected::notice("old.txt"));
  EXPECT_EQ(harness::read_file(path("old.txt")), "old content");
}

TEST_F(EndToEnd, ExistingFileReplacedWhenConfirmed) {
  harness::write_file(path("in.bin"), floats({1.0f, 2.0f, 3.0f}));
  harness::write_file(path("out.txt"), std::string(10000, 'x'));
  tool_result r = run({"in.bin", "out.txt"}, "out.txt\n0 0\n0 0.2\n0\n", out_kind::file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected::notice("out.txt") + PROMPTS + closing("out.txt"));
  EXPECT_EQ(harness::read_file(path("out.txt")).size(), 153u);
}

// The node count at the edge of the 32-bit range: 2^31 - 1 nodes, one
// column, are converted (into /dev/full, which refuses the first block, so
// that the run stays short); 2^31 and beyond are refused as working memory
// that cannot be had, and so, on a host of 32-bit addresses, are 2^30 nodes,
// whose 4-byte values need 4 GiB.
TEST_P(EndToEnd, NodeCountAtTheEdgeOfThirtyTwoBits) {
  const node_count_row& c = GetParam();
  if (c.beyond_32_bit_hosts && SIZE_MAX / sizeof(float) >= (size_t{1} << 30))
    GTEST_SKIP() << "this host addresses the buffer, and the run would write 32 GiB";
  if (c.converts) {
    SKIP_UNDER_TOOL_PREFIX("/dev/full");
    if (harness::ADDRESS_SANITIZER)
      GTEST_SKIP() << "the address sanitizer maps and clears shadow memory for the 8 GB grid buffer, which takes "
                      "seconds";
    // Asked here first, so that a refusal by the system is not taken for the
    // tool's; through volatiles, so that the compiler can neither drop the
    // pair of calls nor object to a size a 32-bit host cannot address.
    volatile size_t nodes = size_t{INT32_MAX};
    void* volatile z = nodes <= SIZE_MAX / sizeof(float) ? std::calloc(nodes, sizeof(float)) : nullptr;
    const bool refused = z == nullptr;
    std::free(z);
    if (refused) GTEST_SKIP() << "this machine refuses the 8 GB grid buffer";
  }
  harness::write_file(path("in.bin"), floats({1.0f}));
  const std::string outfile = c.converts ? "/dev/full" : "out.txt";
  tool_result r = run({"in.bin", outfile}, c.answers);
  if (c.converts) {
    EXPECT_EQ(r.err, report(54, expected::END_OF_FILE));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, expected::notice("/dev/full") + PROMPTS);
  } else {
    EXPECT_EQ(r.err, expected::out_of_memory(ENOMEM));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, PROMPTS);
    EXPECT_EQ(harness::read_file(path("out.txt")), header_line("in.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , EndToEnd,
    ::testing::Values(
        // 0.2 is two steps exactly, 214748368 is 2^31 steps: 2^31 - 2 steps between.
        node_count_row{"TwoToThe31LessOneNodes", "/dev/full\n0.2 214748368\n0 0\n0\n", true, false},
        node_count_row{"TwoToThe31Nodes", "0.1 107374184\n0 0.1\n0\n", false, false},
        node_count_row{"About4e14Nodes", "-1e6 1e6\n-1e6 1e6\n0\n", false, false},
        node_count_row{"TwoToThe30NodesOn32BitHosts", "0 3276.7\n0 3276.7\n0\n", false, true}),
    [](const ::testing::TestParamInfo<node_count_row>& row) { return std::string(row.param.name); });

// Output names just below, at and just above the 72-character cut: the name
// is cut after its 72nd character, for the file, its existence test and the
// closing message.
TEST_F(EndToEnd, OutputNamesAtTheCut) {
  harness::write_file(path("in.bin"), floats({1.0f}));
  std::string long_name;
  for (int i = 0; i < 73; ++i) long_name += static_cast<char>('a' + i % 26);
  struct row {
    size_t length;
    bool old;  // the cut name exists already
  } rows[] = {{71, false}, {72, false}, {73, false}, {73, true}};
  for (const row& c : rows) {
    const std::string name = long_name.substr(0, c.length);
    const std::string cut = name.substr(0, 72);
    SCOPED_TRACE(name);
    std::remove(path(cut).c_str());
    if (c.old) harness::write_file(path(cut), "old content");
    // A slash, a null answer, keeps the name from the command line.
    tool_result r = run({"in.bin", name}, std::string(c.old ? "/\n" : "") + "0 0\n0 0\n0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (c.old ? expected::notice(cut) : "") + PROMPTS + closing(cut));
    EXPECT_EQ(harness::read_file(path(cut)), header_line("in.bin") + "     0.00     0.00 0.10000E+01\r\n");
    if (c.length > 72) {
      EXPECT_FALSE(harness::file_exists(path(name)));
    }
    std::remove(path(cut).c_str());
  }
}

// Names outside ASCII are bytes like any other, on every system: the
// header line and the closing message hold their UTF-8 bytes, and the cuts
// count bytes. A cut inside a character names no file.
TEST_F(EndToEnd, NamesOutsideAsciiAreTheirUtf8Bytes) {
  const std::string values = floats({1.0f, 2.0f, 3.0f, 4.0f});
  harness::write_file(path("数据.bin"), values);
  tool_result r = run({"数据.bin", "über.txt"}, "0 0.1\n0 0.1\n0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PROMPTS + closing("über.txt"));
  EXPECT_EQ(harness::read_file(path("über.txt")), header_line("数据.bin") +
                                                      "     0.00     0.10 0.10000E+01\r\n"
                                                      "     0.10     0.10 0.20000E+01\r\n"
                                                      "     0.00     0.00 0.30000E+01\r\n"
                                                      "     0.10     0.00 0.40000E+01\r\n");

  std::string cut_inside = "a";
  for (int i = 0; i < 15; ++i) cut_inside += "ü";
  cut_inside += ".bin";  // the 30-byte path ends inside the 15th ü
  harness::write_file(path(cut_inside), values);
  r = run({cut_inside, "out.txt"}, "0 0.1\n0 0.1\n0\n");
  EXPECT_EQ(r.err, "cant open " + cut_inside.substr(0, 30) + "\n");
  EXPECT_EQ(r.status, 1);
}

// The file of a random grid, laid out node by node from the exact reference
// geometry and the straightforward field routine, including the buffer's
// block boundaries.
TEST_F(EndToEnd, RandomGridsMatchTheNodeByNodeLayout) {
  std::mt19937 gen(2026);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), -1e-40f, 3.4028235e38f, -0.0f, 1e-30f};
  for (int trial = 0; trial < 6; ++trial) {
    std::uniform_real_distribution<float> base(-2e5f, 2e5f);
    std::uniform_int_distribution<int> span(-60, 120);
    float xmin = trial == 0 ? 999990.0f : base(gen), ymin = base(gen) / 10;
    float xmax = xmin + 0.1f * static_cast<float>(span(gen)), ymax = ymin + 0.1f * static_cast<float>(span(gen));
    const reference::grid_shape g = reference::shape(xmin, xmax, ymin, ymax);
    size_t nodes = g.npts > 0 ? static_cast<size_t>(g.npts) : 0;
    std::vector<float> z(nodes);
    for (float& v : z) {
      uint32_t bits = static_cast<uint32_t>(gen());
      std::memcpy(&v, &bits, 4);
      if (gen() % 4 == 0) v = specials[gen() % (sizeof specials / sizeof specials[0])];
    }
    harness::write_file(path("in.bin"), floats(z));
    std::remove(path("out.txt").c_str());
    char answer[200];
    std::snprintf(answer, sizeof answer, "%.9g %.9g\n%.9g,%.9g\n0\n", static_cast<double>(ymin),
                  static_cast<double>(ymax), static_cast<double>(xmin), static_cast<double>(xmax));
    tool_result r = run({"in.bin", "out.txt"}, answer);
    ASSERT_EQ(r.status, 0) << answer << r.err;

    const std::string expected =
        layout::reference_file("in.bin", g, xmin, ymax, [&](int64_t k) { return z[static_cast<size_t>(k)]; });
    std::string file = harness::read_file(path("out.txt"));
    ASSERT_EQ(file.size(), expected.size()) << answer;
    EXPECT_TRUE(file == expected) << answer;
  }
}

TEST_F(EndToEnd, GlobalGridConvertsCompletely) {
  const size_t nodes = 3601u * 1801u;
  std::vector<float> z(nodes, 0.0f);
  z.back() = 7.0f;
  harness::write_file(path("global.bin"), floats(z));
  z.clear();
  z.shrink_to_fit();
  tool_result r = run({"global.bin", "global.txt"}, "-90 90\n-180 180\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string file = harness::read_file(path("global.txt"));
  ASSERT_EQ(file.size(), 57u + 32u * nodes);
  EXPECT_EQ(file.substr(57, 32), "  -180.00    90.00 0.00000E+00\r\n");
  EXPECT_EQ(file.substr(file.size() - 32), "   180.00   -90.00 0.70000E+01\r\n");
  // Row 901 is the equator.
  EXPECT_EQ(file.substr(57 + 32 * 3601 * 900, 19), "  -180.00     0.00 ");
}

// Whole runs against lines built from the reference routine: the in-place
// line, the x fields formatted once for a grid that fits in a block of
// columns and block by block for wider ones must give the bytes the
// reference gives, across buffer boundaries.
class FastFieldsInTheRun : public ::testing::Test {
 protected:

  // Runs the tool on values with the given answers and returns its file.
  std::string convert(const std::vector<float>& values, const std::string& answers) {
    harness::write_file(dir + "/in.bin", harness::little_endian(values));
    harness::tool_options o;
    o.args = {"in.bin", "out.txt"};
    o.input = answers;
    o.cwd = dir;
    const harness::tool_result r = harness::run_tool(o);
    EXPECT_EQ(r.status, 0) << r.err;
    return harness::read_file(dir + "/out.txt");
  }

  harness::scratch_dir scratch;
  const std::string dir = scratch.path();
};

using layout::reference_line;

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// 301 columns by 41 rows, past the x field limit on the east side, with
// every kind of value: 12341 lines over several 8192-byte blocks.
TEST_F(FastFieldsInTheRun, EveryLineOfACachedGrid) {
  const float xmin = -15.0f, ymax = 2.0f;
  std::mt19937 gen(99u);
  std::uniform_real_distribution<float> usual(-300.0f, 300.0f);
  std::vector<float> z(301 * 41);
  for (size_t i = 0; i < z.size(); ++i) z[i] = i % 3 == 0 ? from_bits(static_cast<uint32_t>(gen())) : usual(gen);
  const std::string file = convert(z, "-2 2\n-15 15\n0\n");
  ASSERT_EQ(file.size(), 57 + 32 * z.size());
  for (size_t k = 0; k < z.size(); ++k) {
    const float x = reference::node_x(xmin, static_cast<int64_t>(k % 301));
    const float y = reference::node_y(ymax, static_cast<int64_t>(k / 301));
    ASSERT_EQ(file.substr(57 + 32 * k, 32), reference_line(x, y, z[k])) << "line " << k + 2;
  }
}

// Three rows of a grid a few columns wider than a block: each row formats
// its x fields again, block by block, and every line must still be the
// reference's.
TEST_F(FastFieldsInTheRun, EveryLineOfAGridWiderThanABlock) {
  const float xmin = 0.0f, ymax = 0.5f;
  const reference::grid_shape g = reference::shape(xmin, 410.0f, 0.3f, ymax);
  ASSERT_GT(g.nx, grid_walk::BLOCK_COLUMNS);
  ASSERT_EQ(g.ny, 3);
  std::mt19937 gen(17u);
  std::vector<float> z(static_cast<size_t>(g.npts));
  for (float& v : z) v = from_bits(static_cast<uint32_t>(gen()));
  const std::string file = convert(z, "0.3 0.5\n0 410\n0\n");
  ASSERT_EQ(file.size(), 57 + 32 * z.size());
  const size_t columns = static_cast<size_t>(g.nx);
  for (size_t k = 0; k < z.size(); ++k) {
    const float x = reference::node_x(xmin, static_cast<int64_t>(k % columns));
    const float y = reference::node_y(ymax, static_cast<int64_t>(k / columns));
    ASSERT_EQ(file.substr(57 + 32 * k, 32), reference_line(x, y, z[k])) << "line " << k + 2;
  }
}

// 2^20 + 1 columns in one row: the x fields are formatted block by block. The
// file holds values for the first 5000 nodes, the rest are zero.
TEST_F(FastFieldsInTheRun, SampledLinesOfAGridTooWideForTheCache) {
  const float xmin = 0.0f, ymax = 0.5f;
  const reference::grid_shape g = reference::shape(xmin, 104857.6f, ymax, ymax);
  ASSERT_EQ(g.nx, (int64_t{1} << 20) + 1);
  std::mt19937 gen(5u);
  std::vector<float> z(5000);
  for (float& v : z) v = from_bits(static_cast<uint32_t>(gen()));
  const std::string file = convert(z, "0.5 0.5\n0 104857.6\n0\n");
  ASSERT_EQ(file.size(), 57 + 32 * static_cast<size_t>(g.npts));
  for (int64_t k = 0; k < g.npts; k += k < 5000 ? 1 : 997) {
    const float v = k < 5000 ? z[static_cast<size_t>(k)] : 0.0f;
    ASSERT_EQ(file.substr(static_cast<size_t>(57 + 32 * k), 32), reference_line(reference::node_x(xmin, k), ymax, v))
        << "line " << k + 2;
  }
  EXPECT_EQ(file.substr(file.size() - 32), reference_line(reference::node_x(xmin, g.npts - 1), ymax, 0.0f));
}

// What only the Windows tool has: text-mode standard input, where a Ctrl-Z
// ends the input, and the NUL device. The other builds skip these rows.
class WindowsTool : public EndToEnd {
 protected:
  void SetUp() override {
    SKIP_UNLESS_WINDOWS_TOOL();
    harness::write_file(path("in.bin"), floats({1.0f, 2.0f, 3.0f, 4.0f}));
  }
};

// From a pipe or a file, a Ctrl-Z (byte 26) ends the input: the text before
// it on its line is read, nothing after it.
TEST_F(WindowsTool, CtrlZEndsTheInput) {
  struct row {
    const char* what;
    in_kind in;
    std::string answers;
    int statement;
    std::string out;
  } rows[] = {
      {"at a line's start, from a pipe", in_kind::pipe, "0 0.1\n\x1a" "0 0.1\n0\n", 36, PROMPT_Y + PROMPT_X},
      {"inside a line, from a file", in_kind::file, "0 0.1\x1a\n0 0.1\n0\n", 33, PROMPT_Y},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    std::remove(path("out.txt").c_str());
    tool_result r = run({"in.bin", "out.txt"}, c.answers, out_kind::pipe, c.in);
    EXPECT_EQ(r.err, report(c.statement, expected::END_OF_FILE));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(harness::read_file(path("out.txt")), header_line("in.bin"));
  }
}

// NUL exists, as /dev/null does elsewhere: named as the text grid file it
// gets the existence notice, swallows the lines and leaves no file.
TEST_F(WindowsTool, NulSwallowsTheLines) {
  tool_result r = run({"in.bin", "NUL"}, "NUL\n0 0.1\n0 0.1\n0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected::notice("NUL") + PROMPTS + closing("NUL"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"in.bin"});
}

}  // namespace

