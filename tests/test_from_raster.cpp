// quelmorn.v2-from-raster run as a user runs it, on small rasters this test
// makes with GDAL: every node it writes is checked against GDAL's own
// listing (gdal_translate -of XYZ) of the same raster warped by gdalwarp, and
// each trap of converting a raster by hand is a row of its own.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/expected.h"
#include "harness/scratch.h"

namespace {

const std::string COMPANION = QUELMORN_FROM_RASTER_BINARY;
const std::string PROGRESS = "0...10...20...30...40...50...60...70...80...90...100 - done.\n";
const double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- rasters made with GDAL ----------------------------------------------------

struct raster_spec {
  int width = 4;
  int height = 3;
  int bands = 1;
  GDALDataType type = GDT_Float32;
  // Origin at 5.75 E, 50.15 N, cells of 0.1 degree: on the tool's lattice.
  std::vector<double> geotransform = {5.75, 0.1, 0, 50.15, 0, -0.1};
  std::string srs = "EPSG:4326";  // empty: none
  /// Band b's value at (column, row), row 0 the first row stored.
  double (*value)(int band, int column, int row) = [](int b, int c, int r) { return 100.0 * b + 10 * r + c; };
  bool has_nodata = false;
  double nodata = 0;
  double scale = 1;
  double offset = 0;
  std::string driver = "GTiff";
};

void make_raster(const std::string& path, const raster_spec& s) {
  GDALAllRegister();
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", s.width, s.height, s.bands, s.type, nullptr);
  ASSERT_NE(mem, nullptr);
  if (!s.geotransform.empty()) {
    double g[6];
    std::copy(s.geotransform.begin(), s.geotransform.end(), g);
    GDALSetGeoTransform(mem, g);
  }
  if (!s.srs.empty()) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(srs, s.srs.c_str());
    GDALSetSpatialRef(mem, srs);
    OSRDestroySpatialReference(srs);
  }
  for (int b = 1; b <= s.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(mem, b);
    std::vector<double> v;
    for (int r = 0; r < s.height; ++r)
      for (int c = 0; c < s.width; ++c) v.push_back(s.value(b, c, r));
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, s.width, s.height, v.data(), s.width, s.height, GDT_Float64, 0, 0),
              CE_None);
    if (s.has_nodata) GDALSetRasterNoDataValue(band, s.nodata);
    if (s.scale != 1) GDALSetRasterScale(band, s.scale);
    if (s.offset != 0) GDALSetRasterOffset(band, s.offset);
  }
  GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(s.driver.c_str()), path.c_str(), mem, FALSE, nullptr, nullptr,
                                    nullptr);
  ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
  GDALClose(out);
  GDALClose(mem);
}

// ---- running programs ---------------------------------------------------------------

harness::tool_result run(const std::string& dir, const std::string& program, std::vector<std::string> args) {
  harness::tool_options o;
  o.command = {program};
  o.command.insert(o.command.end(), args.begin(), args.end());
  o.cwd = dir;
  o.in = harness::in_kind::closed;
  return harness::run_tool(o);
}

harness::tool_result companion(const std::string& dir, std::vector<std::string> args) { return run(dir, COMPANION, args); }

// The gdalwarp run the companion stands for, and GDAL's listing of its result.
std::string gdal_listing(const std::string& dir, const std::string& raster, std::vector<std::string> grid,
                         int band = 1) {
  std::vector<std::string> warp = {"-q", "-overwrite", "-t_srs", "EPSG:4326", "-tr", "0.1", "0.1", "-ot", "Float64",
                                   "-dstnodata", "nan"};
  warp.insert(warp.end(), grid.begin(), grid.end());
  warp.push_back(raster);
  warp.push_back("gdal-warped.tif");
  const harness::tool_result w = run(dir, "gdalwarp", warp);
  EXPECT_EQ(w.status, 0) << w.err;
  const harness::tool_result t =
      run(dir, "gdal_translate", {"-q", "-of", "XYZ", "-b", std::to_string(band), "gdal-warped.tif", "gdal.xyz"});
  EXPECT_EQ(t.status, 0) << t.err;
  std::filesystem::remove(dir + "/gdal-warped.tif");
  const std::string xyz = harness::read_file(dir + "/gdal.xyz");
  std::filesystem::remove(dir + "/gdal.xyz");
  return xyz;
}

struct node {
  double x, y, z;
};

double number(const std::string& word) {
  if (word.find("nan") != std::string::npos || word.find("NaN") != std::string::npos) return NaN;
  return std::strtod(word.c_str(), nullptr);
}

std::vector<node> nodes_of(const std::string& text, bool skip_header) {
  std::istringstream in(text);
  std::string line;
  std::vector<node> nodes;
  if (skip_header) std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string x, y, z;
    words >> x >> y >> z;
    nodes.push_back({number(x), number(y), number(z)});
  }
  return nodes;
}

// Half a unit in the 5th significant digit of v, with room for the binary.
double half_unit(double v) {
  if (v == 0) return 0;
  return 0.5000001 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 4);
}

/// The text grid file against GDAL's listing, node by node: the positions to
/// the 2 decimals of the position fields, the values to the 5 significant
/// digits of the value field after scale and offset, NaN where GDAL has
/// none; nodata_as stands for GDAL's NaN when it is not NaN.
void expect_same_nodes(const std::string& file, const std::string& xyz, double scale = 1, double offset = 0,
                       double nodata_as = NaN) {
  const std::vector<node> ours = nodes_of(file, true), gdal = nodes_of(xyz, false);
  ASSERT_EQ(ours.size(), gdal.size());
  ASSERT_GT(ours.size(), 0u);
  for (size_t i = 0; i < ours.size(); ++i) {
    const node& a = ours[i];
    const node& b = gdal[i];
    EXPECT_NEAR(a.x, b.x, 0.005) << "node " << i;
    EXPECT_NEAR(a.y, b.y, 0.005) << "node " << i;
    const double want = std::isnan(b.z) ? nodata_as : b.z * scale + offset;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(a.z)) << "node " << i << ": " << a.z;
    } else {
      EXPECT_LE(std::fabs(a.z - want), half_unit(want)) << "node " << i << ": " << a.z << " for " << want;
    }
  }
}

/// The data lines of a text grid file.
std::string data_lines(const std::string& file) { return file.substr(file.find('\n') + 1); }

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> ON_LATTICE_EDGES = {"-te", "5.75", "49.85", "6.15", "50.15"};

// ---- the grid ----------------------------------------------------------------------------

// A raster on the lattice keeps its cells: the nodes are their centres, the
// bounds half a cell inside its edges, and every value is GDAL's.
TEST(FromRaster, ARasterOnTheLatticeKeepsItsCells) {
  harness::scratch_dir dir;
  make_raster(dir.path("grid.tif"), {});
  const harness::tool_result r = companion(dir.path(), {"grid.tif", "grid.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PROGRESS);
  const std::string file = harness::read_file(dir.path("grid.txt"));
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), expected::header_line("grid.tif"));
  EXPECT_EQ(file.substr(file.find('\n') + 1, 32), "     5.80    50.10 0.10000E+03\r\n");
  EXPECT_EQ(file.substr(file.size() - 32), "     6.10    49.90 0.12300E+03\r\n");
  expect_same_nodes(file, gdal_listing(dir.path(), "grid.tif", ON_LATTICE_EDGES));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"grid.tif", "grid.txt"}));
}

// Stored from the south up, the same cells give the same lines.
TEST(FromRaster, SouthUpGivesTheSameLines) {
  harness::scratch_dir dir;
  make_raster(dir.path("north.tif"), {});
  raster_spec south;
  south.geotransform = {5.75, 0.1, 0, 49.85, 0, 0.1};
  south.value = [](int b, int c, int r) { return 100.0 * b + 10 * (2 - r) + c; };
  make_raster(dir.path("south.tif"), south);
  ASSERT_EQ(companion(dir.path(), {"-q", "north.tif", "north.txt"}).status, 0);
  const harness::tool_result r = companion(dir.path(), {"-q", "south.tif", "south.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = harness::read_file(dir.path("south.txt"));
  EXPECT_EQ(data_lines(file), data_lines(harness::read_file(dir.path("north.txt"))));
  expect_same_nodes(file, gdal_listing(dir.path(), "south.tif", ON_LATTICE_EDGES));
}

// A rotated raster and a projected one are warped as gdalwarp warps them;
// -tap puts the edges where gdalwarp's -tap does.
TEST(FromRaster, RotatedAndProjectedAsGdalwarpWarpsThem) {
  harness::scratch_dir dir;
  raster_spec rotated;
  rotated.width = 6;
  rotated.height = 5;
  rotated.geotransform = {10.013, 0.1, 0.031, 20.007, 0.021, -0.1};  // no cell centre on a source edge
  make_raster(dir.path("rotated.tif"), rotated);
  raster_spec utm;
  utm.width = 8;
  utm.height = 6;
  utm.srs = "EPSG:32632";  // UTM zone 32 N: metres, about 9 E, 45 N here
  utm.geotransform = {500000, 4000, 0, 5000000, 0, -4000};
  utm.value = [](int, int c, int r) { return 1000.0 + 17.5 * c - 3.25 * r; };
  make_raster(dir.path("utm.tif"), utm);
  struct row {
    const char* raster;
    std::vector<std::string> grid;
  };
  const row rows[] = {
      {"rotated.tif", {"-te", "9.95", "19.45", "10.75", "20.05"}},
      {"rotated.tif", {"-tap"}},
      {"utm.tif", {"-tap"}},
      {"utm.tif", {"-te", "8.85", "44.85", "9.45", "45.25", "-r", "bilinear"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"-q", "-overwrite"};
    args.insert(args.end(), r.grid.begin(), r.grid.end());
    args.push_back(r.raster);
    args.push_back("out.txt");
    const harness::tool_result run = companion(dir.path(), args);
    ASSERT_EQ(run.status, 0) << r.raster << ": " << run.err;
    expect_same_nodes(harness::read_file(dir.path("out.txt")), gdal_listing(dir.path(), r.raster, r.grid));
  }
  // By default the nodes fall on multiples of 0.1 around the raster.
  ASSERT_EQ(companion(dir.path(), {"-q", "-overwrite", "utm.tif", "out.txt"}).status, 0);
  const std::vector<node> nodes = nodes_of(harness::read_file(dir.path("out.txt")), true);
  for (const node& n : nodes) {
    EXPECT_NEAR(n.x * 10, std::round(n.x * 10), 1e-3) << n.x;
    EXPECT_NEAR(n.y * 10, std::round(n.y * 10), 1e-3) << n.y;
  }
}

// A curvilinear raster, placed by arrays of longitude and latitude (as a
// netCDF of a model's own grid is): they still reach the warper once a band
// is chosen.
TEST(FromRaster, GeolocationArraysReachTheWarper) {
  harness::scratch_dir dir;
  raster_spec lon, lat, data;
  for (raster_spec* s : {&lon, &lat, &data}) {
    s->geotransform.clear();
    s->srs.clear();
    s->type = GDT_Float64;
    s->width = 5;
    s->height = 4;
  }
  // A sheared grid of nodes about 0.1 degree apart.
  lon.value = [](int, int c, int r) { return 10.02 + 0.1 * c + 0.013 * r; };
  lat.value = [](int, int c, int r) { return 20.31 - 0.1 * r + 0.007 * c; };
  data.bands = 2;
  make_raster(dir.path("lon.tif"), lon);
  make_raster(dir.path("lat.tif"), lat);
  make_raster(dir.path("data.tif"), data);
  GDALDatasetH d = GDALOpen(dir.path("data.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(d, nullptr);
  GDALDatasetH vrt = GDALCreateCopy(GDALGetDriverByName("VRT"), dir.path("curved.vrt").c_str(), d, FALSE, nullptr,
                                    nullptr, nullptr);
  ASSERT_NE(vrt, nullptr);
  const std::string x = "X_DATASET=" + dir.path("lon.tif"), y = "Y_DATASET=" + dir.path("lat.tif");
  const char* geolocation[] = {x.c_str(), "X_BAND=1", y.c_str(), "Y_BAND=1", "PIXEL_OFFSET=0", "LINE_OFFSET=0",
                               "PIXEL_STEP=1", "LINE_STEP=1", "SRS=EPSG:4326", nullptr};
  GDALSetMetadata(vrt, const_cast<char**>(geolocation), "GEOLOCATION");
  GDALClose(vrt);
  GDALClose(d);
  const std::vector<std::string> grid = {"-te", "9.95", "19.85", "10.55", "20.35"};
  std::vector<std::string> args = {"-q", "-b", "2"};
  args.insert(args.end(), grid.begin(), grid.end());
  args.insert(args.end(), {"curved.vrt", "out.txt"});
  const harness::tool_result r = companion(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = harness::read_file(dir.path("out.txt"));
  expect_same_nodes(file, gdal_listing(dir.path(), "curved.vrt", grid, 2));
  // Without the arrays the raster would be placed nowhere: the cells hold
  // the second band's values.
  size_t values = 0;
  for (const node& n : nodes_of(file, true)) values += std::isnan(n.z) ? 0u : 1u;
  EXPECT_GE(values, 10u);
}

// ---- bands, scale and offset, nodata ---------------------------------------------------

TEST(FromRaster, OneBandOfSeveral) {
  harness::scratch_dir dir;
  raster_spec three;
  three.bands = 3;
  make_raster(dir.path("rgb.tif"), three);
  // Without -b, refused: band-interleaved values would make no grid.
  const harness::tool_result refused = companion(dir.path(), {"-q", "rgb.tif", "out.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quelmorn.v2-from-raster: rgb.tif has 3 bands: choose one with -b BAND (1 to 3)\n");
  const harness::tool_result missing = companion(dir.path(), {"-q", "-b", "4", "rgb.tif", "out.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quelmorn.v2-from-raster: Band 4 requested, but only bands 1 to 3 available.\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"rgb.tif"});

  const harness::tool_result second = companion(dir.path(), {"-q", "-b", "2", "rgb.tif", "out.txt"});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string file = harness::read_file(dir.path("out.txt"));
  EXPECT_EQ(file.substr(file.find('\n') + 1, 32), "     5.80    50.10 0.20000E+03\r\n");
  expect_same_nodes(file, gdal_listing(dir.path(), "rgb.tif", ON_LATTICE_EDGES, 2));
}

// A packed band (integers with a scale and an offset) gives physical values,
// and its fill value stays a hole, in GeoTIFF and in netCDF.
TEST(FromRaster, PackedValuesAreUnpacked) {
  harness::scratch_dir dir;
  raster_spec packed;
  packed.type = GDT_Int16;
  packed.value = [](int, int c, int r) { return r == 1 && c == 2 ? -32767.0 : -180.0 + 1159 * (4 * r + c); };
  packed.has_nodata = true;
  packed.nodata = -32767;
  packed.scale = 0.01;
  packed.offset = 273.15;
  make_raster(dir.path("packed.tif"), packed);
  packed.driver = "netCDF";
  make_raster(dir.path("packed.nc"), packed);
  for (const char* raster : {"packed.tif", "packed.nc"}) {
    const harness::tool_result r = companion(dir.path(), {"-q", "-overwrite", raster, "out.txt"});
    ASSERT_EQ(r.status, 0) << raster << ": " << r.err;
    const std::string file = harness::read_file(dir.path("out.txt"));
    // -180 hundredths above 273.15: 271.35, not the raw -180.
    EXPECT_EQ(file.substr(file.find('\n') + 1, 32), "     5.80    50.10 0.27135E+03\r\n") << raster;
    EXPECT_NE(file.find("     6.00    50.00         NaN\r\n"), std::string::npos) << raster;
    expect_same_nodes(file, gdal_listing(dir.path(), raster, ON_LATTICE_EDGES), 0.01, 273.15);
  }
}

// Neither the raster's nodata value nor a NaN ever becomes a value.
TEST(FromRaster, NodataNeverBecomesAValue) {
  harness::scratch_dir dir;
  raster_spec holes;
  holes.value = [](int, int c, int r) {
    if (r == 0 && c == 1) return -9999.0;
    if (r == 2 && c == 3) return std::numeric_limits<double>::quiet_NaN();
    return 1.5 * (4 * r + c);
  };
  holes.has_nodata = true;
  holes.nodata = -9999;
  make_raster(dir.path("holes.tif"), holes);
  const std::string xyz = gdal_listing(dir.path(), "holes.tif", ON_LATTICE_EDGES);

  ASSERT_EQ(companion(dir.path(), {"-q", "holes.tif", "nan.txt"}).status, 0);
  const std::string nan = harness::read_file(dir.path("nan.txt"));
  EXPECT_NE(nan.find("     5.90    50.10         NaN\r\n"), std::string::npos);
  EXPECT_NE(nan.find("     6.10    49.90         NaN\r\n"), std::string::npos);
  EXPECT_EQ(nan.find("-.99990E+04"), std::string::npos);
  expect_same_nodes(nan, xyz);

  ASSERT_EQ(companion(dir.path(), {"-q", "-dstnodata", "-32768", "holes.tif", "sentinel.txt"}).status, 0);
  const std::string sentinel = harness::read_file(dir.path("sentinel.txt"));
  EXPECT_NE(sentinel.find("     5.90    50.10 -.32768E+05\r\n"), std::string::npos);
  EXPECT_NE(sentinel.find("     6.10    49.90 -.32768E+05\r\n"), std::string::npos);
  expect_same_nodes(sentinel, xyz, 1, 0, -32768);

  // -srcnodata in place of the band's own: 6 is the hole now.
  ASSERT_EQ(companion(dir.path(), {"-q", "-srcnodata", "6", "holes.tif", "six.txt"}).status, 0);
  const std::string six = harness::read_file(dir.path("six.txt"));
  EXPECT_NE(six.find("     5.80    50.00         NaN\r\n"), std::string::npos);
  EXPECT_NE(six.find("     5.90    50.10 -.99990E+04\r\n"), std::string::npos);
}

// ---- names and the output file ---------------------------------------------------------------

TEST(FromRaster, AnExistingOutputIsReplacedOnlyWithOverwrite) {
  harness::scratch_dir dir;
  make_raster(dir.path("grid.tif"), {});
  harness::write_file(dir.path("grid.txt"), "old\n");
  const harness::tool_result refused = companion(dir.path(), {"-q", "grid.tif", "grid.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quelmorn.v2-from-raster: grid.txt exists: give -overwrite to replace it\n");
  EXPECT_EQ(harness::read_file(dir.path("grid.txt")), "old\n");
  const harness::tool_result replaced = companion(dir.path(), {"-q", "-overwrite", "grid.tif", "grid.txt"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  expect_same_nodes(harness::read_file(dir.path("grid.txt")), gdal_listing(dir.path(), "grid.tif", ON_LATTICE_EDGES));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"grid.tif", "grid.txt"}));
}

// Names the tool would cut or stop at a blank, and folders, are whole here.
TEST(FromRaster, NamesWithBlanksLongNamesAndFolders) {
  harness::scratch_dir dir;
  std::filesystem::create_directories(dir.path("in put/rasters"));
  std::filesystem::create_directories(dir.path("out put"));
  const std::string long_name = std::string(76, 'r') + ".tif";  // 80 characters
  const std::string long_output = "out put/" + std::string(76, 'o') + ".txt";
  struct row {
    std::string raster, output, header;
  };
  const row rows[] = {
      {"in put/rasters/my grid.tif", "out put/my grid.txt", "my grid.tif"},
      {"in put/rasters/" + long_name, long_output, long_name},
  };
  for (const row& r : rows) {
    make_raster(dir.path(r.raster), {});
    const harness::tool_result run = companion(dir.path(), {"-q", r.raster, r.output});
    ASSERT_EQ(run.status, 0) << r.raster << ": " << run.err;
    const std::string file = harness::read_file(dir.path(r.output));
    EXPECT_EQ(file.substr(0, file.find('\n') + 1), expected::header_line(r.header));
    expect_same_nodes(file, gdal_listing(dir.path(), r.raster, ON_LATTICE_EDGES));
  }
  EXPECT_EQ(entries(dir.path("out put")), (std::vector<std::string>{"my grid.txt", std::string(76, 'o') + ".txt"}));
}

// ---- what is refused -------------------------------------------------------------------------

TEST(FromRaster, RastersThatCannotBeConverted) {
  harness::scratch_dir dir;
  harness::write_file(dir.path("text.tif"), "not a raster\n");
  raster_spec nowhere;
  nowhere.geotransform.clear();
  nowhere.srs.clear();
  make_raster(dir.path("nowhere.tif"), nowhere);
  struct row {
    const char* raster;
    const char* err;
  };
  const row rows[] = {
      {"missing.tif", "quelmorn.v2-from-raster: missing.tif: No such file or directory\n"},
      {"text.tif", "quelmorn.v2-from-raster: `text.tif' not recognized as a supported file format.\n"},
      {"nowhere.tif",
       "quelmorn.v2-from-raster: Unable to compute a transformation between pixel/line and georeferenced coordinates "
       "for nowhere.tif. There is no affine transformation and no GCPs. Specify transformation option "
       "SRC_METHOD=NO_GEOTRANSFORM to bypass this check.\n"},
  };
  for (const row& r : rows) {
    const harness::tool_result run = companion(dir.path(), {r.raster, "out.txt"});
    EXPECT_EQ(run.status, 1) << r.raster;
    EXPECT_EQ(run.err, r.err);
    EXPECT_FALSE(harness::file_exists(dir.path("out.txt"))) << r.raster;
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"nowhere.tif", "text.tif"}));
}

TEST(FromRaster, CommandLine) {
  harness::scratch_dir dir;
  const harness::tool_result version = companion(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quelmorn.v2-from-raster " QUELMORN_VERSION "\n", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  const harness::tool_result help = companion(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quelmorn.v2-from-raster ", 0), 0u) << help.out;
  // A width that is not whole cells: gdalwarp would change the step unasked.
  const harness::tool_result usage = companion(dir.path(), {"-te", "5.75", "49.85", "6.2", "50.15", "grid.tif", "out.txt"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err.rfind("quelmorn.v2-from-raster: -te: the edges must be a whole number of 0.1-degree cells "
                            "apart (0.45 by 0.3 degrees)\nUsage: quelmorn.v2-from-raster ",
                            0),
            0u)
      << usage.err;
}

}  // namespace
