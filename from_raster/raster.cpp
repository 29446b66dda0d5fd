#include "from_raster/raster.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "from_raster/progress.h"

namespace from_raster::raster {

namespace {

// GDAL's last error text, for the report of the step that failed; its
// warnings are shown at once.
std::string last_error;

void on_gdal_message(CPLErr level, CPLErrorNum, const char* text) {
  if (level == CE_Warning) {
    std::fprintf(stderr, "%s: warning: %s\n", PROGRAM, text);
  } else if (level >= CE_Failure) {
    last_error = text;
  }
}

outcome gdal_failure(const std::string& what) {
  return fail(STATUS_FAILED, last_error.empty() ? what : last_error);
}

int show_progress(double done, const char*, void* state) {
  const std::string shown = progress::advance(*static_cast<progress::ticker*>(state), done);
  std::fputs(shown.c_str(), stderr);
  return TRUE;
}

// An argument list as the GDAL programs' library entries take it.
class arguments {
 public:
  arguments(std::initializer_list<std::string> words) : words_(words) {}
  void add(const std::string& w) { words_.push_back(w); }
  char** list() {
    pointers_.clear();
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Closes a dataset on every way out.
struct dataset {
  GDALDatasetH h = nullptr;
  explicit dataset(GDALDatasetH d) : h(d) {}
  ~dataset() {
    if (h != nullptr) GDALClose(h);
  }
  dataset(const dataset&) = delete;
  dataset& operator=(const dataset&) = delete;
};

constexpr char LONGITUDE_LATITUDE[] = "EPSG:4326";

// The transformation from the raster's cells to longitude and latitude, as
// the warper makes it for gdalwarp; GDAL's text naming the raster when the
// raster is placed nowhere.
outcome transformer(GDALDatasetH source, void*& transform) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  char* wkt = nullptr;
  OSRSetFromUserInput(srs, LONGITUDE_LATITUDE);
  OSRExportToWkt(srs, &wkt);
  OSRDestroySpatialReference(srs);
  const std::string dst_srs = std::string("DST_SRS=") + wkt;
  CPLFree(wkt);
  arguments to({dst_srs});
  transform = GDALCreateGenImgProjTransformer2(source, nullptr, to.list());
  if (transform == nullptr) return gdal_failure("no transformation to longitude and latitude");
  return {};
}

// The raster's own extent in longitude and latitude, as the warper works it
// out for gdalwarp without -te.
outcome own_extent(GDALDatasetH source, void* transform, double extent[4]) {
  double geotransform[6];
  int pixels = 0, lines = 0;
  if (GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, transform, geotransform, &pixels, &lines, extent, 0) !=
      CE_None)
    return gdal_failure("no extent in longitude and latitude");
  return {};
}

// Positions without a reference system: the warper takes them as longitude
// and latitude already, as gdalwarp does; right for many plain grids, wrong
// for metres, so it is said.
bool placed_without_reference(GDALDatasetH source) {
  return GDALGetSpatialRef(source) == nullptr && GDALGetGCPCount(source) == 0 &&
         GDALGetMetadata(source, "GEOLOCATION") == nullptr && GDALGetMetadata(source, "RPC") == nullptr;
}

}  // namespace

outcome warp(const options& opts, warped& out) {
  GDALAllRegister();
  CPLSetErrorHandler(on_gdal_message);
  const std::string& name = opts.raster;

  dataset source(GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr));
  if (source.h == nullptr) return gdal_failure(name + ": cannot be opened");
  const int bands = GDALGetRasterCount(source.h);
  if (bands == 0) {
    char** subdatasets = GDALGetMetadata(source.h, "SUBDATASETS");
    const char* first = CSLFetchNameValue(subdatasets, "SUBDATASET_1_NAME");
    if (first != nullptr)
      return fail(STATUS_FAILED, name + " holds no band but subdatasets: give one of them as RASTER, such as " + first);
    return fail(STATUS_FAILED, name + " holds no band");
  }
  if (opts.band == 0 && bands > 1)
    return fail(STATUS_FAILED, name + " has " + std::to_string(bands) + " bands: choose one with -b BAND (1 to " +
                                   std::to_string(bands) + ")");
  const int band = opts.band == 0 ? 1 : opts.band;

  // The one band, as a virtual raster: gdalwarp itself has no band choice.
  // It keeps the band's georeferencing, geolocation arrays included.
  arguments pick({"-of", "VRT", "-b", std::to_string(band)});
  GDALTranslateOptions* pick_options = GDALTranslateOptionsNew(pick.list(), nullptr);
  if (pick_options == nullptr) return gdal_failure("the band cannot be chosen");
  int usage_error = FALSE;
  dataset one_band(GDALTranslate("", source.h, pick_options, &usage_error));
  GDALTranslateOptionsFree(pick_options);
  if (one_band.h == nullptr) return gdal_failure(name + ": band " + std::to_string(band) + " cannot be read");

  GDALRasterBandH source_band = GDALGetRasterBand(source.h, band);
  int has = FALSE;
  const double scale = GDALGetRasterScale(source_band, &has);
  out.scale = has ? scale : 1.0;
  const double offset = GDALGetRasterOffset(source_band, &has);
  out.offset = has ? offset : 0.0;

  void* transform = nullptr;
  if (outcome o = transformer(source.h, transform); !o.ok()) return o;
  double extent[4];
  const outcome extent_found = own_extent(source.h, transform, extent);
  GDALDestroyGenImgProjTransformer(transform);
  if (placed_without_reference(source.h))
    std::fprintf(stderr, "%s: warning: %s has no coordinate reference system: its coordinates are taken as longitude "
                 "and latitude\n", PROGRAM, name.c_str());
  if (opts.extent == extent_choice::GIVEN) {
    out.grid = opts.te;
  } else {
    if (!extent_found.ok()) return extent_found;
    const lattice::alignment a = opts.extent == extent_choice::TAP ? lattice::alignment::EDGES : lattice::alignment::NODES;
    if (!lattice::cover(extent[0], extent[1], extent[2], extent[3], a, out.grid))
      return fail(STATUS_FAILED, name + ": its extent in longitude and latitude lies beyond any grid (" +
                                     std::to_string(extent[0]) + " " + std::to_string(extent[1]) + " " +
                                     std::to_string(extent[2]) + " " + std::to_string(extent[3]) + ")");
  }

  // gdalwarp's own options. Float64 all the way, so that no interpolated
  // value is rounded before its scale and offset are applied; cells without
  // data start and stay NaN.
  arguments w({"-of", "MEM", "-t_srs", LONGITUDE_LATITUDE, "-tr", "0.1", "0.1", "-te",
               lattice::format_degrees(out.grid.west), lattice::format_degrees(out.grid.south),
               lattice::format_degrees(out.grid.east), lattice::format_degrees(out.grid.north), "-r", opts.resampling,
               "-ot", "Float64", "-wt", "Float64", "-dstnodata", "nan", "-wo", "INIT_DEST=NO_DATA"});
  if (!opts.srcnodata.empty()) {
    w.add("-srcnodata");
    w.add(opts.srcnodata);
  }
  GDALWarpAppOptions* warp_options = GDALWarpAppOptionsNew(w.list(), nullptr);
  if (warp_options == nullptr) return gdal_failure("the warp cannot be set up");
  progress::ticker ticker;
  if (!opts.quiet) GDALWarpAppOptionsSetProgress(warp_options, show_progress, &ticker);
  GDALDatasetH sources[] = {one_band.h};
  dataset result(GDALWarp("", nullptr, 1, sources, warp_options, &usage_error));
  GDALWarpAppOptionsFree(warp_options);
  if (result.h == nullptr) return gdal_failure(name + ": the warp failed");

  const int64_t nx = lattice::columns(out.grid), ny = lattice::rows(out.grid);
  const int width = GDALGetRasterXSize(result.h), height = GDALGetRasterYSize(result.h);
  double g[6];
  GDALGetGeoTransform(result.h, g);
  const double west = static_cast<double>(out.grid.west) / lattice::UNITS_PER_DEGREE;
  const double north = static_cast<double>(out.grid.north) / lattice::UNITS_PER_DEGREE;
  if (width != nx || height != ny || std::fabs(g[0] - west) > 1e-9 || std::fabs(g[3] - north) > 1e-9 ||
      std::fabs(g[1] - 0.1) > 1e-12 || std::fabs(g[5] + 0.1) > 1e-12 || g[2] != 0 || g[4] != 0)
    return fail(STATUS_INTERNAL, "internal error: the warper made " + std::to_string(width) + " x " +
                                     std::to_string(height) + " cells from " + std::to_string(g[0]) + " " +
                                     std::to_string(g[3]) + ", not " + std::to_string(nx) + " x " +
                                     std::to_string(ny) + " from " + lattice::format_degrees(out.grid.west) + " " +
                                     lattice::format_degrees(out.grid.north));
  out.values.resize(static_cast<size_t>(nx * ny));
  if (GDALRasterIO(GDALGetRasterBand(result.h, 1), GF_Read, 0, 0, width, height, out.values.data(), width, height,
                   GDT_Float64, 0, 0) != CE_None)
    return gdal_failure(name + ": the warped values cannot be read");
  return {};
}

}  // namespace from_raster::raster
