// Round trips through the tools that users run next to this one: GMT's
// xyz2grd reads the text grid file as it is, GDAL's XYZ driver reads its
// data lines. Each must give back the grid's shape, placement and values, the
// values to the 5 significant digits that the value field keeps. The picture
// recipe of docs/recipes.md runs here too, on the shipped sample. The tests
// skip when the tools are not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/scratch.h"

namespace {

// A grid made by the sample tool and the answers that place it.
struct grid_case {
  const char* name;
  long nx, ny;
  bool header;
  const char* answers;
  double xmin, xmax, ymin, ymax;
};

// Shapes that differ in both directions, so a transposed or mirrored grid
// cannot pass; the second sits away from zero and has a header record.
const grid_case CASES[] = {
    {"at origin, no header record", 101, 51, false, "0 5\n0 10\n0\n", 0, 10, 0, 5},
    {"south-east, header record", 61, 41, true, "-35.5,-31.5\n140.2 146.2\n1\n", 140.2, 146.2, -35.5, -31.5},
};

// The sample tool's field, as the grid file stores it.
float field(long col, long row) {
  return static_cast<float>(10.0 * std::sin(0.05 * static_cast<double>(col)) + 0.1 * static_cast<double>(row) - 3.0);
}

// Half a unit in the last of the 5 significant digits of the value field
// (0.ddddd times a power of ten), plus the single-precision rounding of
// whoever reads the digits back.
double value_tolerance(double v) {
  if (v == 0) return 0;
  const double e = std::floor(std::log10(std::fabs(v))) + 1;
  return 0.5 * std::pow(10.0, e - 5) + 1e-7 * std::fabs(v);
}

struct node {
  double x, y, z;
};

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir.empty() ? "." : dir;
    candidate.append("/").append(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a program found on PATH in dir, standard input empty.
harness::tool_result run_program(const std::vector<std::string>& args, const std::string& dir) {
  harness::tool_options o;
  o.command = args;
  o.cwd = dir;
  o.in = harness::in_kind::empty_file;
  o.timeout_seconds = 300;
  return harness::run_tool(o);
}

std::string command_line(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Reads "x y z" lines, blanks, tabs or commas between the numbers.
std::vector<node> parse_nodes(const std::string& text) {
  std::vector<node> nodes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    for (char& ch : line)
      if (ch == ',' || ch == '\t' || ch == '\r') ch = ' ';
    std::istringstream fields(line);
    node n;
    if (fields >> n.x >> n.y >> n.z) nodes.push_back(n);
  }
  return nodes;
}

// The nodes must come north row first, each row west to east, at 0.1 degree,
// with the field's values to the precision of the value field.
void expect_grid(const std::vector<node>& got, const grid_case& c) {
  ASSERT_EQ(got.size(), static_cast<size_t>(c.nx * c.ny));
  for (long row = 0; row < c.ny; ++row) {
    for (long col = 0; col < c.nx; ++col) {
      const node& n = got[static_cast<size_t>(row * c.nx + col)];
      const double x = c.xmin + 0.1 * static_cast<double>(col);
      const double y = c.ymax - 0.1 * static_cast<double>(row);
      const double z = static_cast<double>(field(col, row));
      if (std::fabs(n.x - x) > 1e-6 || std::fabs(n.y - y) > 1e-6 || std::fabs(n.z - z) > value_tolerance(z)) {
        ADD_FAILURE() << "node at column " << col << ", row " << row << ": got (" << n.x << ", " << n.y << ", "
                      << n.z << "), expected (" << x << ", " << y << ", " << z << ")";
        return;  // one mismatch tells enough
      }
    }
  }
}

class RoundTrip : public ::testing::Test {
 protected:

  // Writes the sample grid and converts it; returns the text grid file's name.
  std::string convert(const grid_case& c) {
    std::vector<std::string> make = harness::built_program_command(QUELMORN_SAMPLE_TOOL);
    make.insert(make.end(), {"grid.bin", std::to_string(c.nx), std::to_string(c.ny)});
    if (c.header) make.push_back("--header");
    const harness::tool_result m = run_program(make, dir);
    EXPECT_EQ(m.status, 0) << m.err;

    std::remove(path("grid.txt").c_str());  // else the tool asks for another name
    harness::tool_options o;
    o.args = {"grid.bin", "grid.txt"};
    o.input = c.answers;
    o.cwd = dir;
    const harness::tool_result r = harness::run_tool(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::read_file(path("grid.txt")).size(), static_cast<size_t>(57 + 32 * c.nx * c.ny));
    return "grid.txt";
  }

  harness::tool_result run(const std::vector<std::string>& args) {
    harness::tool_result r = run_program(args, dir);
    EXPECT_EQ(r.status, 0) << command_line(args) << "\n" << r.err;
    return r;
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  harness::scratch_dir scratch;
  const std::string dir = scratch.path();
};

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

TEST_F(RoundTrip, GmtXyz2grdReadsTheTextGridFileAsItIs) {
  if (!on_path("gmt")) GTEST_SKIP() << "gmt (which runs xyz2grd) is not on PATH: install GMT to run this round trip";
  for (const grid_case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::string text = convert(c);
    if (HasFailure()) return;
    const std::string region =
        "-R" + number(c.xmin) + "/" + number(c.xmax) + "/" + number(c.ymin) + "/" + number(c.ymax);
    // The header line starts with '#', a comment line to GMT.
    run({"gmt", "xyz2grd", text, region, "-I0.1", "-Ggrid.nc"});

    // -C: name, w, e, s, n, zmin, zmax, dx, dy, nx, ny, ...
    std::istringstream info(run({"gmt", "grdinfo", "-C", "grid.nc"}).out);
    std::string name;
    double w = 0, e = 0, s = 0, n = 0, zmin = 0, zmax = 0, dx = 0, dy = 0;
    long nx = 0, ny = 0;
    ASSERT_TRUE(info >> name >> w >> e >> s >> n >> zmin >> zmax >> dx >> dy >> nx >> ny) << info.str();
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    EXPECT_NEAR(w, c.xmin, 1e-9);
    EXPECT_NEAR(n, c.ymax, 1e-9);
    EXPECT_NEAR(dx, 0.1, 1e-9);
    EXPECT_NEAR(dy, 0.1, 1e-9);

    // Nine digits give back every single-precision value GMT holds.
    expect_grid(parse_nodes(run({"gmt", "grd2xyz", "grid.nc", "--FORMAT_FLOAT_OUT=%.9g"}).out), c);
  }
}

TEST_F(RoundTrip, GdalXyzDriverReadsTheDataLines) {
  for (const char* tool : {"gdalinfo", "gdal_translate"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not on PATH: install GDAL to run this round trip";
  for (const grid_case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::string text = harness::read_file(path(convert(c)));
    if (HasFailure()) return;
    // GDAL's XYZ driver takes numbers only: drop the header line.
    const size_t first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    harness::write_file(path("grid.xyz"), text.substr(first_end + 1));

    const std::string info = run({"gdalinfo", "grid.xyz"}).out;
    long nx = 0, ny = 0;
    double x0 = 0, y0 = 0, dx = 0, dy = 0;
    const size_t size_at = info.find("Size is "), origin_at = info.find("Origin = ("),
                 pixel_at = info.find("Pixel Size = (");
    ASSERT_TRUE(size_at != std::string::npos && origin_at != std::string::npos && pixel_at != std::string::npos)
        << info;
    ASSERT_EQ(std::sscanf(info.c_str() + size_at, "Size is %ld, %ld", &nx, &ny), 2) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + origin_at, "Origin = (%lf,%lf)", &x0, &y0), 2) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + pixel_at, "Pixel Size = (%lf,%lf)", &dx, &dy), 2) << info;
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    // The geotransform's origin is the outer corner of the north-west cell.
    EXPECT_NEAR(x0, c.xmin - 0.05, 1e-7);
    EXPECT_NEAR(y0, c.ymax + 0.05, 1e-7);
    EXPECT_NEAR(dx, 0.1, 1e-9);
    EXPECT_NEAR(dy, -0.1, 1e-9);

    run({"gdal_translate", "-q", "-of", "XYZ", "grid.xyz", "back.xyz"});
    expect_grid(parse_nodes(harness::read_file(path("back.xyz"))), c);
  }
}

// The picture recipe of docs/recipes.md on the shipped sample. The page is fixed at
// 7 x 3.6 inches and converted uncropped at 100 dpi, so the PNG is 700 x 360
// whatever fonts and version GMT has; its bytes vary with those.
TEST_F(RoundTrip, GmtPictureRecipeDrawsTheSampleOnItsFixedPage) {
  for (const char* tool : {"gmt", "gs"})
    if (!on_path(tool))
      GTEST_SKIP() << tool << " is not on PATH: install GMT and Ghostscript to run the picture recipe";
  const std::string examples = QUELMORN_SOURCE_DIR "/examples/";
  harness::write_file(path("sample.bin"), harness::read_file(examples + "sample.bin"));
  harness::tool_options o;
  o.args = {"sample.bin", "sample.txt"};
  o.input = harness::read_file(examples + "sample.answers");
  o.cwd = dir;
  const harness::tool_result r = harness::run_tool(o);
  ASSERT_EQ(r.status, 0) << r.err;

  run({"gmt", "xyz2grd", "sample.txt", "-R0/10/0/5", "-I0.1", "-Gsample.nc"});
  // GMT keeps a session's files under the home folder, which a build user
  // may not have (HOME=/nonexistent): here they go in the scratch folder.
  struct session_here {
    explicit session_here(const std::string& d) { setenv("GMT_SESSIONDIR", d.c_str(), 1); }
    ~session_here() { unsetenv("GMT_SESSIONDIR"); }
  } session(dir);
  run({"gmt", "begin", "sample", "png"});
  run({"gmt", "set", "PS_MEDIA", "7ix3.6i", "PS_CONVERT", "E100"});
  run({"gmt", "makecpt", "-Cpolar", "-T-13/13"});
  run({"gmt", "grdimage", "sample.nc", "-JX4.8i/2.4i", "-X0.8i", "-Y0.7i", "-Bxaf+llongitude", "-Byaf+llatitude",
       "-BWSne"});
  run({"gmt", "grdcontour", "sample.nc", "-C2", "-A4"});
  run({"gmt", "colorbar", "-DJMR+o0.25i/0", "-Baf+lvalue"});
  run({"gmt", "end"});
  if (HasFailure()) return;

  const std::string png = harness::read_file(path("sample.png"));
  ASSERT_GE(png.size(), 24u) << "no PNG written";
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  const auto be32 = [&png](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 700u) << "width";
  EXPECT_EQ(be32(20), 360u) << "height";
}

}  // namespace
