/*
 * Turns the program's arguments into one command_line value, which main then acts on: a text to
 * show, a usage error or a filled set of options. The parser makes a single pass from left to
 * right and returns at the first fault it meets, while checks that span several arguments wait
 * until the pass is over. Nothing here touches a file or prints; the texts and messages travel
 * back in the result. Numbers go through from_chars, read_double or the lattice's own parser.
 */
#include "from_raster/options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "from_raster/decimal.h"

namespace from_raster {

// The header's extern declaration gives this const array external linkage, so that main can print
// it too.
const char USAGE_TEXT[] =
    "Usage: quelmorn.v2-from-raster [-b BAND] [-te XMIN YMIN XMAX YMAX | -tap] [-r RESAMPLING]\n"
    "                               [-srcnodata VALUE] [-dstnodata VALUE|nan] [-overwrite] [-q]\n"
    "                               RASTER OUTPUT\n"
    "  or:  quelmorn.v2-from-raster --help | --version\n";

namespace {

constexpr char VERSION_TEXT[] =
    "quelmorn.v2-from-raster " QUELMORN_VERSION "\n"
    "Free software under the MIT licence, without any warranty.\n";

// Kept by hand beside the parser and RESAMPLINGS: an option or method added there shows up here
// only when it is written in as well.
constexpr char HELP_BODY[] =
    "Puts RASTER, any raster GDAL reads, on the 0.1-degree lattice of longitude\n"
    "and latitude with GDAL's warper, and converts one band of it with\n"
    "quelmorn.v2 into OUTPUT, a text grid file with one line per node.\n"
    "\n"
    "  -b BAND              the band to convert (needed when RASTER has several)\n"
    "  -te XMIN YMIN XMAX YMAX\n"
    "                       the outer edges of the cells, in degrees, a whole\n"
    "                       number of 0.1-degree cells apart; by default the\n"
    "                       raster's own extent, snapped outward so that the\n"
    "                       nodes fall on multiples of 0.1\n"
    "  -tap                 edges on multiples of 0.1 around the raster instead\n"
    "  -r RESAMPLING        near (default), bilinear, cubic, cubicspline, lanczos,\n"
    "                       average, rms, mode, max, min, med, q1, q3, sum\n"
    "  -srcnodata VALUE     the raster's nodata value, in place of the band's own\n"
    "  -dstnodata VALUE     written for cells without data (default nan)\n"
    "  -overwrite           replace OUTPUT when it exists\n"
    "  -q                   no progress on standard error\n"
    "\n"
    "The band's scale and offset are applied. OUTPUT is written only when the\n"
    "whole conversion succeeded. The manual page, man quelmorn.v2-from-raster,\n"
    "has the grid, the checks and every report.\n";

// The warper's resampling methods, by the names its -r takes.
constexpr const char* RESAMPLINGS[] = {"near", "bilinear", "cubic", "cubicspline", "lanczos", "average", "rms",
                                       "mode", "max",      "min",   "med",         "q1",      "q3",      "sum"};

// Only these three spellings count; "nAn" goes on to read_double and, not being finite, is
// refused.
bool is_nan_word(const std::string& s) { return s.size() == 3 && (s == "nan" || s == "NaN" || s == "NAN"); }

// A finite number in the C locale's form, or nan.
bool parse_number(const std::string& s, double& out) {
  // Tested first, because the isfinite check below would turn NaN away.
  if (is_nan_word(s)) {
    out = std::nan("");
    return true;
  }
  std::string_view text = s;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);  // read_double takes no plus sign
  return read_double(text, out) && std::isfinite(out);
}

// Starts from a fresh command_line, so options read before the fault are not handed back.
command_line usage_error(std::string why) {
  command_line c;
  c.what = command_line::USAGE_ERROR;
  c.text = std::move(why);
  return c;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& args) {
  command_line c;
  // Honoured only as the sole argument; beside others, --help reaches the loop and is reported as
  // an unknown option.
  if (args.size() == 1 && args[0] == "--help") {
    c.what = command_line::SHOW;
    c.text = std::string(USAGE_TEXT) + "\n" + HELP_BODY;
    return c;
  }
  if (args.size() == 1 && args[0] == "--version") {
    c.what = command_line::SHOW;
    c.text = VERSION_TEXT;
    return c;
  }
  options& o = c.opts;
  std::vector<std::string> names;
  bool te_given = false, tap_given = false, options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument pass as names here; the empty one is refused after the
    // loop. Negative numbers such as the -180 of -te don't get this far, since their option has
    // already stepped over them.
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      names.push_back(a);
      continue;
    }
    // The number of values each option takes.
    auto values = [&](size_t n) { return i + n < args.size(); };
    if (a == "--") {
      options_end = true;
    } else if (a == "-b") {
      // The value is taken whatever it looks like: "-b -q" reads -q as the band and refuses it.
      if (!values(1)) return usage_error("-b needs a band number");
      const std::string& v = args[++i];
      int band = 0;
      const auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), band);
      // The end check refuses "2x", where from_chars stops after the 2; err catches a number too
      // large for int.
      if (err != std::errc{} || end != v.data() + v.size() || band < 1)
        return usage_error("-b " + v + ": not a band number (1, 2, ...)");
      o.band = band;
    } else if (a == "-te") {
      if (!values(4)) return usage_error("-te needs four numbers: XMIN YMIN XMAX YMAX");
      lattice::position p[4];
      static const char* const NAMES[] = {"XMIN", "YMIN", "XMAX", "YMAX"};
      for (int k = 0; k < 4; ++k) {
        const std::string& v = args[++i];
        if (!lattice::parse_degrees(v, p[k]))
          return usage_error("-te: " + std::string(NAMES[k]) + " " + v + ": not a decimal number of degrees");
      }
      // West, south, east, north: the order of both the arguments and the members of edges.
      o.te = {p[0], p[1], p[2], p[3]};
      // Order is checked before whole_cells, whose remainder test alone would accept a zero or
      // negative width. From 5.75 to 6.05 is 300,000,000 units, three cells of 100,000,000, though
      // neither edge is a multiple of 0.1.
      if (o.te.west >= o.te.east) return usage_error("-te: XMIN must be less than XMAX");
      if (o.te.south >= o.te.north) return usage_error("-te: YMIN must be less than YMAX");
      // Otherwise the warper would quietly change the step or move an edge.
      if (!lattice::whole_cells(o.te))
        return usage_error("-te: the edges must be a whole number of 0.1-degree cells apart (" +
                           lattice::format_degrees(o.te.east - o.te.west) + " by " +
                           lattice::format_degrees(o.te.north - o.te.south) + " degrees)");
      te_given = true;
    } else if (a == "-tap") {
      tap_given = true;
    } else if (a == "-r") {
      if (!values(1)) return usage_error("-r needs a resampling method");
      const std::string& v = args[++i];
      bool known = false;
      for (const char* r : RESAMPLINGS) known = known || v == r;
      if (!known) return usage_error("-r " + v + ": not a resampling method");
      o.resampling = v;
    } else if (a == "-srcnodata") {
      if (!values(1)) return usage_error("-srcnodata needs a value");
      double v = 0;
      if (!parse_number(args[++i], v)) return usage_error("-srcnodata " + args[i] + ": not a number");
      // The text is kept as typed; the parsed number served only as a check.
      o.srcnodata = args[i];
    } else if (a == "-dstnodata") {
      if (!values(1)) return usage_error("-dstnodata needs a value");
      double v = 0;
      if (!parse_number(args[++i], v)) return usage_error("-dstnodata " + args[i] + ": not a number");
      const float f = static_cast<float>(v);
      // A finite double can still overflow here: 1e39 becomes infinity as a float.
      if (std::isinf(f)) return usage_error("-dstnodata " + args[i] + ": beyond the range of a float");
      o.dstnodata = f;
      // nan leaves the flag false, the same state as no option at all, so a later "-dstnodata nan"
      // undoes an earlier number.
      o.has_dstnodata = !std::isnan(f);
    } else if (a == "-overwrite") {
      o.overwrite = true;
    } else if (a == "-q") {
      o.quiet = true;
    } else {
      return usage_error("unknown option " + a);
    }
  }
  // Checked after the loop, so the clash is found in whichever order the two were given.
  if (te_given && tap_given) return usage_error("-te and -tap exclude each other");
  o.extent = te_given ? extent_choice::GIVEN : tap_given ? extent_choice::TAP : extent_choice::OWN;
  if (names.size() != 2)
    return usage_error(names.size() < 2 ? "RASTER and OUTPUT are needed" : "more than two names: " + names[2]);
  if (names[0].empty() || names[1].empty()) return usage_error("an empty name");
  o.raster = names[0];
  o.output = names[1];
  return c;
}

}  // namespace from_raster
