// The raster companion without GDAL: its command line, the lattice and the
// answers it works out, the values it gives the tool, and the whole hand-off
// through the built tool, on every platform the tool is built for (under
// qemu on the big-endian hosts, under wine for Windows), so that its raw
// file and the tool's file come out the same everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "from_raster/handoff.h"
#include "from_raster/lattice.h"
#include "from_raster/options.h"
#include "from_raster/process.h"
#include "from_raster/progress.h"
#include "from_raster/values.h"
#include "harness/expected.h"
#include "harness/scratch.h"
#ifndef _WIN32
#include "harness/child.h"
#endif

namespace {

using namespace from_raster;
using lattice::position;

constexpr position U = lattice::UNITS_PER_DEGREE;
constexpr position CELL = lattice::CELL;

// Tenths of a degree as a position.
constexpr position tenths(int64_t t) { return t * CELL; }
// Twentieths: the half-way lattice.
constexpr position twentieths(int64_t t) { return t * (CELL / 2); }

// ---- the lattice --------------------------------------------------------------

TEST(Lattice, DegreesReadAndWrittenExactly) {
  struct row {
    const char* text;
    bool ok;
    position value;
    const char* written;
  };
  const row rows[] = {
      {"5.75", true, 5'750'000'000, "5.75"},
      {"-180", true, -180 * U, "-180"},
      {"+.5", true, U / 2, "0.5"},
      {"-0.05", true, -50'000'000, "-0.05"},
      {"0", true, 0, "0"},
      {"49.450000000", true, 49'450'000'000, "49.45"},
      // Past the ninth decimal: rounded off, half away from zero.
      {"0.0000000014", true, 1, "0.000000001"},
      {"0.0000000015", true, 2, "0.000000002"},
      {"-0.0000000015", true, -2, "-0.000000002"},
      {"1000000", true, 1'000'000 * U, "1000000"},
      {"1000001", false, 0, nullptr},
      {"", false, 0, nullptr},
      {"-", false, 0, nullptr},
      {".", false, 0, nullptr},
      {"1e3", false, 0, nullptr},
      {"5,75", false, 0, nullptr},
      {" 5", false, 0, nullptr},
      {"0x10", false, 0, nullptr},
      {"nan", false, 0, nullptr},
  };
  for (const row& r : rows) {
    position p = 0;
    EXPECT_EQ(lattice::parse_degrees(r.text, p), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(p, r.value) << r.text;
    EXPECT_EQ(lattice::format_degrees(p), r.written) << r.text;
  }
}

TEST(Lattice, AnExtentIsCoveredOutward) {
  struct row {
    const char* what;
    double west, south, east, north;
    lattice::alignment a;
    lattice::edges want;
  };
  using A = lattice::alignment;
  // Floating error as a warper's sum makes it: just off the lattice line.
  const double on_575 = -0.05 + 58 * 0.1;
  const double on_57 = 57 * 0.1;
  const row rows[] = {
      // The elevation model of the recipe (1/120-degree cells).
      {"nodes", 5.741666666666666, 49.44166666666667, 6.533333333333333, 50.19166666666667, A::NODES,
       {twentieths(113), twentieths(987), twentieths(131), twentieths(1005)}},
      {"edges", 5.741666666666666, 49.44166666666667, 6.533333333333333, 50.19166666666667, A::EDGES,
       {tenths(57), tenths(494), tenths(66), tenths(502)}},
      // Edges already on the lattice, floating error either side, gain nothing.
      {"nodes on the lattice", on_575, -0.05, 6.25 + 1e-12, 0.15 - 1e-12, A::NODES,
       {twentieths(115), twentieths(-1), twentieths(125), twentieths(3)}},
      {"edges on the lattice", on_57, -0.2 - 1e-13, 6.0 - 1e-13, 1.0 + 1e-13, A::EDGES,
       {tenths(57), tenths(-2), tenths(60), tenths(10)}},
      {"the globe, cell-registered", -180, -90, 180, 90, A::EDGES, {tenths(-1800), tenths(-900), tenths(1800), tenths(900)}},
      {"the globe on nodes", -180, -90, 180, 90, A::NODES,
       {twentieths(-3601), twentieths(-1801), twentieths(3601), twentieths(1801)}},
      // A millionth of a cell from the line is on it; two millionths are past it.
      {"just past", 0.0499998, 0.05 + 1e-8, 0.2500002, 0.25 - 1e-8, A::NODES,
       {twentieths(-1), twentieths(1), twentieths(7), twentieths(5)}},
      {"a point on an edge still covers a cell", 0.25, 0.25, 0.25, 0.25, A::NODES,
       {twentieths(5), twentieths(5), twentieths(7), twentieths(7)}},
  };
  for (const row& r : rows) {
    lattice::edges got;
    ASSERT_TRUE(lattice::cover(r.west, r.south, r.east, r.north, r.a, got)) << r.what;
    EXPECT_EQ(got.west, r.want.west) << r.what;
    EXPECT_EQ(got.south, r.want.south) << r.what;
    EXPECT_EQ(got.east, r.want.east) << r.what;
    EXPECT_EQ(got.north, r.want.north) << r.what;
  }
  lattice::edges unused;
  EXPECT_FALSE(lattice::cover(std::nan(""), 0, 1, 1, A::NODES, unused));
  EXPECT_FALSE(lattice::cover(0, 0, std::numeric_limits<double>::infinity(), 1, A::NODES, unused));
  EXPECT_FALSE(lattice::cover(0, 0, 2e6, 1, A::NODES, unused));
}

// The answers are the outer nodes, half a cell inside the edges, and the
// tool counts from them exactly the cells the warper made.
TEST(Lattice, AnswersAreTheOuterNodes) {
  struct row {
    lattice::edges grid;
    const char* answers;
    int64_t nx, ny;
  };
  const row rows[] = {
      {{5'750'000'000, 49'450'000'000, 6'550'000'000, 50'150'000'000}, "49.5 50.1\n5.8 6.5\n0\n", 8, 7},
      {{tenths(57), tenths(494), tenths(66), tenths(502)}, "49.45 50.15\n5.75 6.55\n0\n", 9, 8},
      {{tenths(-1800), tenths(-900), tenths(1800), tenths(900)}, "-89.95 89.95\n-179.95 179.95\n0\n", 3600, 1800},
      {{tenths(0), tenths(-900), tenths(3600), tenths(900)}, "-89.95 89.95\n0.05 359.95\n0\n", 3600, 1800},
      {{twentieths(-3601), twentieths(-1801), twentieths(3601), twentieths(1801)}, "-90 90\n-180 180\n0\n", 3601, 1801},
      {{twentieths(-1), twentieths(-1), twentieths(1), twentieths(1)}, "0 0\n0 0\n0\n", 1, 1},
      {{-9'999'950'000, 0, -9'899'950'000, tenths(2)}, "0.05 0.15\n-9.94995 -9.94995\n0\n", 1, 2},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lattice::answers(r.grid), r.answers);
    ASSERT_TRUE(lattice::whole_cells(r.grid));
    EXPECT_EQ(lattice::columns(r.grid), r.nx) << r.answers;
    EXPECT_EQ(lattice::rows(r.grid), r.ny) << r.answers;
    const lattice::tool_counts c = lattice::counts_from_answers(r.grid);
    EXPECT_EQ(c.nx, r.nx) << r.answers;
    EXPECT_EQ(c.ny, r.ny) << r.answers;
    EXPECT_FALSE(c.ambiguous) << r.answers;
  }
}

// ---- the command line -----------------------------------------------------------

command_line parse(std::vector<std::string> args) { return parse_command_line(args); }

TEST(CommandLine, OptionsAnywhere) {
  const command_line c = parse({"-q", "in.tif", "-b", "2", "-te", "5.75", "49.45", "6.55", "50.15", "out.txt", "-r",
                                "average", "-dstnodata", "-32768", "-srcnodata", "-9999", "-overwrite"});
  ASSERT_EQ(c.what, command_line::CONVERT) << c.text;
  const options& o = c.opts;
  EXPECT_EQ(o.raster, "in.tif");
  EXPECT_EQ(o.output, "out.txt");
  EXPECT_EQ(o.band, 2);
  EXPECT_EQ(o.extent, extent_choice::GIVEN);
  EXPECT_EQ(o.te.west, 5'750'000'000);
  EXPECT_EQ(o.te.north, 50'150'000'000);
  EXPECT_EQ(o.resampling, "average");
  EXPECT_EQ(o.srcnodata, "-9999");
  EXPECT_TRUE(o.has_dstnodata);
  EXPECT_EQ(o.dstnodata, -32768.0f);
  EXPECT_TRUE(o.overwrite);
  EXPECT_TRUE(o.quiet);

  const command_line d = parse({"-tap", "-dstnodata", "nan", "--", "-odd.tif", "out.txt"});
  ASSERT_EQ(d.what, command_line::CONVERT) << d.text;
  EXPECT_EQ(d.opts.raster, "-odd.tif");
  EXPECT_EQ(d.opts.extent, extent_choice::TAP);
  EXPECT_FALSE(d.opts.has_dstnodata);
  EXPECT_EQ(d.opts.band, 0);
  EXPECT_EQ(d.opts.resampling, "near");

  const command_line e = parse({"in.tif", "out.txt"});
  ASSERT_EQ(e.what, command_line::CONVERT);
  EXPECT_EQ(e.opts.extent, extent_choice::OWN);
  EXPECT_FALSE(e.opts.overwrite);
  EXPECT_FALSE(e.opts.quiet);
}

TEST(CommandLine, UsageErrors) {
  struct row {
    std::vector<std::string> args;
    const char* says;
  };
  const row rows[] = {
      {{}, "RASTER and OUTPUT are needed"},
      {{"in.tif"}, "RASTER and OUTPUT are needed"},
      {{"a", "b", "c"}, "more than two names: c"},
      {{"a", ""}, "an empty name"},
      {{"-x", "a", "b"}, "unknown option -x"},
      {{"--help", "a", "b"}, "unknown option --help"},
      {{"-b", "0", "a", "b"}, "-b 0: not a band number"},
      {{"-b", "2x", "a", "b"}, "-b 2x: not a band number"},
      {{"a", "b", "-b"}, "-b needs a band number"},
      {{"-te", "1", "2", "3", "a", "b"}, "-te: YMAX a: not a decimal number"},
      {{"-te", "1", "2", "3"}, "-te needs four numbers"},
      {{"-te", "6", "2", "5", "3", "a", "b"}, "-te: XMIN must be less than XMAX"},
      {{"-te", "5", "3", "6", "3", "a", "b"}, "-te: YMIN must be less than YMAX"},
      // Not a whole number of cells: the warper would change the step.
      {{"-te", "5.75", "49.45", "6.56", "50.15", "a", "b"},
       "-te: the edges must be a whole number of 0.1-degree cells apart (0.81 by 0.7 degrees)"},
      {{"-te", "0", "0", "1", "1.05", "a", "b"}, "(1 by 1.05 degrees)"},
      {{"-te", "0", "0", "1", "1", "-tap", "a", "b"}, "-te and -tap exclude each other"},
      {{"-r", "nearest", "a", "b"}, "-r nearest: not a resampling method"},
      {{"-dstnodata", "none", "a", "b"}, "-dstnodata none: not a number"},
      {{"-dstnodata", "1e39", "a", "b"}, "-dstnodata 1e39: beyond the range of a float"},
      {{"-dstnodata", "inf", "a", "b"}, "-dstnodata inf: not a number"},
      {{"-srcnodata", "1,5", "a", "b"}, "-srcnodata 1,5: not a number"},
      // Forms the C library's strtod reads, where a C++ library converts with it.
      {{"-srcnodata", "0x10", "a", "b"}, "-srcnodata 0x10: not a number"},
      {{"-srcnodata", " 5", "a", "b"}, "-srcnodata  5: not a number"},
      {{"-srcnodata", "5e", "a", "b"}, "-srcnodata 5e: not a number"},
  };
  for (const row& r : rows) {
    const command_line c = parse(r.args);
    EXPECT_EQ(c.what, command_line::USAGE_ERROR) << r.says;
    EXPECT_NE(c.text.find(r.says), std::string::npos) << c.text;
  }
}

TEST(CommandLine, HelpAndVersionAlone) {
  const command_line v = parse({"--version"});
  ASSERT_EQ(v.what, command_line::SHOW);
  EXPECT_EQ(v.text.rfind("quelmorn.v2-from-raster " QUELMORN_VERSION "\n", 0), 0u) << v.text;
  const command_line h = parse({"--help"});
  ASSERT_EQ(h.what, command_line::SHOW);
  EXPECT_EQ(h.text.rfind(USAGE_TEXT, 0), 0u);
  EXPECT_NE(h.text.find("man quelmorn.v2-from-raster"), std::string::npos);
}

// ---- the values --------------------------------------------------------------------

TEST(Values, ScaleAndOffsetInDoubleThenOneRounding) {
  const double nan = std::nan("");
  // A packed band: -180 and 3297 hundredths of a degree, a fill value
  // already NaN from the warper, the raster's own NaN.
  const double warped[] = {-180, 3297, nan, -nan, 0};
  const std::vector<float> v = values::physical(warped, 5, {0.01, 0, 0, false});
  EXPECT_EQ(v[0], -1.8f);
  EXPECT_EQ(v[1], 32.97f);
  EXPECT_TRUE(std::isnan(v[2]));
  EXPECT_TRUE(std::isnan(v[3]));
  EXPECT_EQ(v[4], 0.0f);
  // In float, 3297 * 0.01f would be 32.969997f: the double product is
  // rounded once.
  EXPECT_NE(3297.0f * 0.01f, 32.97f);

  // An offset that cancels most of the product shows the product's rounding:
  // rounded to a double first, 0x1.f6p-27; kept exact by a fused multiply-add
  // or wider by x87, the low bits of the exact product would show.
  const double large[] = {0x1.132dc813e2680p+18};
  EXPECT_EQ(values::physical(large, 1, {0x1.fffffffbc20a6p-1, -0x1.132dc8119aafdp+18, 0, false})[0], 0x1.f6p-27f);

  const std::vector<float> w = values::physical(warped, 5, {2, 273.15, -32768, true});
  EXPECT_EQ(w[0], static_cast<float>(-360 + 273.15));
  EXPECT_EQ(w[2], -32768.0f);
  EXPECT_EQ(w[3], -32768.0f);
  EXPECT_EQ(w[4], 273.15f);
}

TEST(Values, LittleEndianOnEveryHost) {
  const float v[] = {1.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), -32768.0f};
  const std::string bytes = values::little_endian_bytes(v, 4);
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3f"
                               "\x00\x00\x00\xc0"
                               "\x00\x00\xc0\x7f"
                               "\x00\x00\x00\xc7",
                               16));
}

TEST(Progress, AsGdalsProgramsShowIt) {
  progress::ticker t;
  EXPECT_EQ(progress::advance(t, 0), "0");
  EXPECT_EQ(progress::advance(t, 0.01), "");
  EXPECT_EQ(progress::advance(t, 0.26), "...10...20..");
  EXPECT_EQ(progress::advance(t, 0.2), "");
  EXPECT_EQ(progress::advance(t, 1), ".30...40...50...60...70...80...90...100 - done.\n");
  // A second warp starts afresh.
  EXPECT_EQ(progress::advance(t, 0), "0");
}

// ---- names ----------------------------------------------------------------------------

TEST(Names, WhatTheToolIsGivenAndOpens) {
  struct row {
    std::string raster;
    bool ok;
    std::string given, opened;
  };
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789.tif";
  const row rows[] = {
      {"elev.tif", true, "elev.tif", "elev.tif"},
      {"data/sub/elev.tif", true, "elev.tif", "elev.tif"},
      {"my grid.tif", true, "my grid.tif", "my"},
      {forty, true, forty, forty.substr(0, 30)},
      {"two\nlines.tif", true, "two\nlines.tif", "two"},
      // The tool's open would take no name from a leading blank.
      {"  lead.tif", true, "lead.tif", "lead.tif"},
      {"dir/", true, "dir", "dir"},
      {"NETCDF:data/t.nc:tas", true, "t.nc:tas", "t.nc:tas"},
      {"", false, "", ""},
      {"   ", false, "", ""},
      {"a/..", false, "", ""},
      {".", false, "", ""},
  };
  for (const row& r : rows) {
    handoff::tool_names n;
    EXPECT_EQ(handoff::names_for(r.raster, n), r.ok) << r.raster;
    if (!r.ok) continue;
    EXPECT_EQ(n.given, r.given) << r.raster;
    EXPECT_EQ(n.opened, r.opened) << r.raster;
  }
}

TEST(Names, FolderOfAName) {
  EXPECT_EQ(handoff::directory_of("out.txt"), ".");
  EXPECT_EQ(handoff::directory_of("a/b/out.txt"), "a/b");
  EXPECT_EQ(handoff::directory_of("a//out.txt"), "a");
  EXPECT_EQ(handoff::directory_of("/out.txt"), "/");
  EXPECT_EQ(handoff::base_name("a/b/"), "b");
#ifdef _WIN32
  EXPECT_EQ(handoff::directory_of("C:\\out.txt"), "C:\\");
  EXPECT_EQ(handoff::directory_of("d\\e\\out.txt"), "d\\e");
  EXPECT_EQ(handoff::base_name("d\\e.tif"), "e.tif");
#endif
}

// ---- the whole hand-off, through the built tool ------------------------------------

// The command that runs the tool this build made: on Windows the one in the
// folder above the tests'; elsewhere the harness's, with an emulator before
// it where one is set, found on PATH as a shell would.
std::vector<std::string> tool_command() {
#ifdef _WIN32
  std::string error;
  const std::string tests = process::own_directory(error);
  return {handoff::directory_of(tests) + "\\quelmorn.v2.exe"};
#else
  std::vector<std::string> c = harness::tool_command();
  if (c[0].find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
      const size_t end = std::min(dirs.find(':', at), dirs.size());
      const std::string candidate = dirs.substr(at, end - at) + "/" + c[0];
      if (process::exists(candidate)) {
        c[0] = candidate;
        break;
      }
      at = end + 1;
    }
  }
  return c;
#endif
}

// 3 x 2 cells, 5.75 to 6.05 E, 49.45 to 49.65 N: nodes 5.8 to 6.0, 49.5 to 49.6.
const lattice::edges SMALL = {5'750'000'000, 49'450'000'000, 6'050'000'000, 49'650'000'000};
const std::vector<float> SMALL_VALUES = {1.0f, -2.5f, std::numeric_limits<float>::quiet_NaN(), 0.125f, -32768.0f,
                                         3.4e38f};
const std::string SMALL_LINES =
    "     5.80    49.60 0.10000E+01\r\n"
    "     5.90    49.60 -.25000E+01\r\n"
    "     6.00    49.60         NaN\r\n"
    "     5.80    49.50 0.12500E+00\r\n"
    "     5.90    49.50 -.32768E+05\r\n"
    "     6.00    49.50 0.34000E+39\r\n";

handoff::request small_request(const std::string& raster, const std::string& output) {
  handoff::request r;
  r.tool = tool_command();
  r.raster = raster;
  r.output = output;
  r.grid = SMALL;
  r.values = SMALL_VALUES;
  return r;
}

// The entries of a folder, by name.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Handoff, TheToolWritesTheFileByItsNames) {
  harness::scratch_dir dir;
  harness::working_dir here(dir.path());
  std::filesystem::create_directory("out");
  const std::string long_output = "out/" + std::string(70, 'o') + " with blanks.txt";
  struct row {
    std::string raster, output, header;
  };
  const row rows[] = {
      {"rasters/elev.tif", "elev.txt", "elev.tif"},
      // A blank in the raster's name: the tool's open would stop at it.
      {"my grid.tif", "out/grid.txt", "my grid.tif"},
      // 80 characters: the tool cuts its header name at 24, its open at 30.
      {std::string(76, 'r') + ".tif", long_output, std::string(76, 'r') + ".tif"},
  };
  for (const row& r : rows) {
    const outcome o = handoff::convert(small_request(r.raster, r.output));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(harness::read_file(r.output), expected::header_line(r.header) + SMALL_LINES) << r.raster;
  }
  // The scratch folders have gone.
  EXPECT_EQ(entries("."), (std::vector<std::string>{"elev.txt", "out"}));
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"grid.txt", std::string(70, 'o') + " with blanks.txt"}));
}

TEST(Handoff, AnExistingOutputIsReplacedOnlyWhenAllowed) {
  harness::scratch_dir dir;
  harness::working_dir here(dir.path());
  harness::write_file("out.txt", "old");
  const outcome refused = handoff::refuse_existing("out.txt", false);
  EXPECT_EQ(refused.status, STATUS_FAILED);
  EXPECT_EQ(refused.message, "out.txt exists: give -overwrite to replace it");
  EXPECT_TRUE(handoff::refuse_existing("out.txt", true).ok());
  EXPECT_TRUE(handoff::refuse_existing("new.txt", false).ok());

  // One that appears while the tool runs is not replaced either.
  const outcome taken = handoff::convert(small_request("elev.tif", "out.txt"));
  EXPECT_EQ(taken.status, STATUS_FAILED);
  EXPECT_EQ(taken.message, "out.txt exists (it appeared during the conversion): give -overwrite to replace it");
  EXPECT_EQ(harness::read_file("out.txt"), "old");

  handoff::request r = small_request("elev.tif", "out.txt");
  r.overwrite = true;
  const outcome replaced = handoff::convert(r);
  ASSERT_EQ(replaced.status, 0) << replaced.message;
  EXPECT_EQ(harness::read_file("out.txt"), expected::header_line("elev.tif") + SMALL_LINES);
  EXPECT_EQ(entries("."), std::vector<std::string>{"out.txt"});
}

// Every failure leaves the old output as it was and no scratch folder.
TEST(Handoff, AFailedRunLeavesNothing) {
  struct row {
    const char* what;
    std::vector<std::string> tool;  // empty: the built tool
    size_t values;
    int status;
    const char* says;
  };
  std::vector<row> rows = {
      {"values for another grid", {}, 5, STATUS_INTERNAL, "internal error: 5 values for a grid of 3 x 2 cells"},
      {"no tool there", {"no-such-folder/quelmorn.v2"}, 6, STATUS_FAILED, "cannot run no-such-folder/quelmorn.v2: "},
  };
#ifndef _WIN32
  // Stand-ins for the tool: one that fails with its own status and report,
  // one that writes a line short.
  rows.push_back({"the tool's status", {"/bin/sh", "-c", "echo report >&2; exit 2", "sh"}, 6, 2, ""});
  rows.push_back({"a line short",
                  {"/bin/sh", "-c", "printf 'h\\n1\\n2\\n3\\n4\\n5\\n' > \"$2\"", "sh"},
                  6, STATUS_INTERNAL, "internal error: the tool wrote 5 data lines, not 3 x 2 = 6"});
#endif
  for (const row& r : rows) {
    harness::scratch_dir dir;
    harness::working_dir here(dir.path());
    harness::write_file("out.txt", "old");
    handoff::request req = small_request("elev.tif", "out.txt");
    req.overwrite = true;
    if (!r.tool.empty()) req.tool = r.tool;
    req.values.resize(r.values);
    const outcome o = handoff::convert(req);
    EXPECT_EQ(o.status, r.status) << r.what;
    EXPECT_EQ(o.message.rfind(r.says, 0), 0u) << r.what << ": " << o.message;
    EXPECT_EQ(harness::read_file("out.txt"), "old") << r.what;
    EXPECT_EQ(entries("."), std::vector<std::string>{"out.txt"}) << r.what;
  }
}

TEST(Handoff, AScratchFolderNeedsAFolder) {
  harness::scratch_dir dir;
  harness::working_dir here(dir.path());
  const outcome o = handoff::convert(small_request("elev.tif", "missing/out.txt"));
  EXPECT_EQ(o.status, STATUS_FAILED);
  EXPECT_EQ(o.message, "cannot make a scratch folder in missing: " + process::error_text(ENOENT));
}

}  // namespace
