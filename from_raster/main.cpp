// quelmorn.v2-from-raster RASTER OUTPUT: a raster GDAL reads, warped onto
// the tool's lattice and converted by the tool itself into the text grid
// file OUTPUT.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "from_raster/handoff.h"
#include "from_raster/options.h"
#include "from_raster/process.h"
#include "from_raster/raster.h"
#include "from_raster/values.h"

namespace {

using namespace from_raster;

int report(const outcome& o) {
  if (!o.message.empty()) std::fprintf(stderr, "%s: %s\n", PROGRAM, o.message.c_str());
  return o.status;
}

outcome convert(const options& opts) {
  if (outcome o = handoff::refuse_existing(opts.output, opts.overwrite); !o.ok()) return o;
  // The tool installed beside this program, never one found on PATH.
  std::string error;
  const std::string here = process::own_directory(error);
  if (here.empty()) return fail(STATUS_FAILED, "cannot find the folder of this program: " + error);
  const std::string tool = here + "/" + process::TOOL_FILE_NAME;
  if (!process::exists(tool)) return fail(STATUS_FAILED, "cannot find the tool: " + tool + " is not there");

  raster::warped w;
  if (outcome o = raster::warp(opts, w); !o.ok()) return o;
  handoff::request r;
  r.tool = {tool};
  r.raster = opts.raster;
  r.output = opts.output;
  r.overwrite = opts.overwrite;
  r.grid = w.grid;
  r.values = values::physical(w.values.data(), w.values.size(), {w.scale, w.offset, opts.dstnodata, opts.has_dstnodata});
  std::vector<double>().swap(w.values);  // the memory back before the tool runs
  return handoff::convert(r);
}

}  // namespace

int main(int argc, char** argv) {
  process::utf8_arguments(argc, argv);
  const command_line c = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (c.what) {
    case command_line::SHOW:
      if (std::fputs(c.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return report(fail(STATUS_FAILED, "standard output: " + process::error_text(errno)));
      return STATUS_DONE;
    case command_line::USAGE_ERROR:
      std::fprintf(stderr, "%s: %s\n%s", PROGRAM, c.text.c_str(), USAGE_TEXT);
      return STATUS_USAGE;
    case command_line::CONVERT:
      break;
  }
  return report(convert(c.opts));
}
