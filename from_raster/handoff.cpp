/*
 * Converts a raster held in memory to the finished text grid by running the tool on scratch files.
 * The flow is in convert: it checks the counts, writes the raw values and the answers to a scratch
 * folder, runs the tool there, counts the lines it wrote and only then moves the result to the
 * output name. Steps that can fail return an outcome or fill an error text, and the first failure
 * ends the conversion. The scratch folder's destructor cleans up on each return after the folder
 * is made, so the output name receives nothing but a counted file.
 */
#include "from_raster/handoff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "from_raster/process.h"
#include "from_raster/values.h"

namespace from_raster::handoff {

namespace {

// The tool's open takes the name up to its first blank or line feed, and at
// most this many bytes of it.
constexpr size_t OPENED_MAX = 30;

// strchr also finds the terminating NUL of SEPARATORS, so a NUL character needs its own test.
bool is_separator(char c) { return std::strchr(process::SEPARATORS, c) != nullptr && c != '\0'; }

// Removes the scratch folder and what the run put in it, on every way out.
class scratch_folder {
 public:
  // Takes over a folder that already exists; from here on the destructor removes it.
  explicit scratch_folder(std::string path) : path_(std::move(path)) {}
  // The files go before the folder, which must be empty to be removed. Errors are dropped: the
  // grid may have been moved away by then, and a destructor has no outcome to return.
  ~scratch_folder() {
    std::string ignored;
    for (const std::string& f : files_) process::remove_file(f, ignored);
    process::remove_empty_dir(path_, ignored);
  }
  // A copy's destructor would remove the files while the first object still uses them.
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  /// A name inside it, removed with it.
  std::string file(const std::string& name) {
    // The name is recorded before anything is written, so a half-written file is removed too.
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Writes a new file through put(f), which says whether every byte went;
// a refused open, write or close is said with the system's text.
template <typename Put>
outcome write_with(const std::string& path, Put put) {
  std::FILE* f = process::open_file(path, "wb");
  if (f == nullptr) return fail(STATUS_FAILED, "cannot write " + path + ": " + process::error_text(errno));
  const bool written = put(f);
  // Kept now, because fclose may change errno before the failed write is reported.
  const int err = errno;
  // fclose stands first so that it runs even after a failed write. It also flushes buffered bytes,
  // so its failure counts as a lost write.
  if (std::fclose(f) != 0 || !written)
    return fail(STATUS_FAILED, "cannot write " + path + ": " + process::error_text(written ? errno : err));
  return {};
}

outcome write_file(const std::string& path, const std::string& bytes) {
  return write_with(path, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

// The values as the tool reads them, a block at a time: a global grid's 26 MB
// are not held twice.
outcome write_raw(const std::string& path, const std::vector<float>& v) {
  return write_with(path, [&](std::FILE* f) {
    constexpr size_t BLOCK = 1 << 16;
    // The last block may be short: 100000 values go as 65536 and then 34464.
    for (size_t at = 0; at < v.size(); at += BLOCK) {
      const size_t n = std::min(BLOCK, v.size() - at);
      const std::string bytes = values::little_endian_bytes(v.data() + at, n);
      if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
    }
    return true;
  });
}

// The lines of a file: its line feeds.
bool count_lines(const std::string& path, unsigned long long& lines, std::string& error) {
  std::FILE* f = process::open_file(path, "rb");
  if (f == nullptr) {
    error = process::error_text(errno);
    return false;
  }
  static char buf[1 << 16];
  lines = 0;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) lines += static_cast<unsigned long long>(std::count(buf, buf + n, '\n'));
  // A read of 0 bytes means either the end or an error; only ferror tells them apart, and it must
  // be asked before the close.
  const bool ok = std::ferror(f) == 0;
  if (!ok) error = process::error_text(errno);
  std::fclose(f);
  return ok;
}

std::string by(long long a, long long b) { return std::to_string(a) + " x " + std::to_string(b); }

}  // namespace

// Separators at the end are skipped first: "a/b/" gives "b", and a path of separators alone gives
// an empty name.
std::string base_name(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !is_separator(path[begin - 1])) --begin;
  return path.substr(begin, end - begin);
}

// A bare "out.txt" gives ".", "a//b" gives "a" and "/x" gives "/".
std::string directory_of(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  if (end == 0) return ".";
  // A root ("/", "C:\") keeps its separator.
  size_t keep = end;
  while (keep > 1 && is_separator(path[keep - 2])) --keep;
  if (keep == 1 || path[keep - 2] == ':') return path.substr(0, keep);
  return path.substr(0, keep - 1);
}

// given goes on the tool's command line; opened is the name the raw file must bear for the tool to
// find it. "  my file.tif" gives "my file.tif" and "my".
bool names_for(const std::string& raster, tool_names& out) {
  std::string given = base_name(raster);
  given.erase(0, given.find_first_not_of(' ') == std::string::npos ? given.size() : given.find_first_not_of(' '));
  // With no blank or line feed, find_first_of returns npos and the minimum is OPENED_MAX.
  const std::string opened = given.substr(0, std::min(given.find_first_of(" \n"), OPENED_MAX));
  if (opened.empty() || opened == "." || opened == "..") return false;
  out = {given, opened};
  return true;
}

// An early answer only: a file that appears later is caught by the move at the end of convert.
outcome refuse_existing(const std::string& output, bool overwrite) {
  if (!overwrite && process::exists(output)) return fail(STATUS_FAILED, output + " exists: give -overwrite to replace it");
  return {};
}

outcome convert(const request& r) {
  tool_names names;
  if (!names_for(r.raster, names))
    return fail(STATUS_FAILED, r.raster + ": the tool cannot be given a file of this name");
  const int64_t nx = lattice::columns(r.grid), ny = lattice::rows(r.grid);
  if (static_cast<unsigned long long>(nx * ny) != r.values.size())
    return fail(STATUS_INTERNAL, "internal error: " + std::to_string(r.values.size()) + " values for a grid of " +
                                     by(nx, ny) + " cells");
  // The tool counts the nodes from the answers by its own rules: they must
  // give the warped grid's columns and rows.
  const lattice::tool_counts c = lattice::counts_from_answers(r.grid);
  // Ambiguous counts are refused even when they match.
  if (c.nx != nx || c.ny != ny || c.ambiguous)
    return fail(STATUS_INTERNAL, "internal error: the raster was warped to " + by(nx, ny) +
                                     " cells, but the tool counts " + by(c.nx, c.ny) + " nodes from the answers " +
                                     lattice::format_degrees(r.grid.west) + "..." +
                                     lattice::format_degrees(r.grid.east) + " by " +
                                     lattice::format_degrees(r.grid.south) + "..." +
                                     lattice::format_degrees(r.grid.north));

  std::string error;
  const std::string folder = process::make_scratch_dir(directory_of(r.output), error);
  if (folder.empty()) return fail(STATUS_FAILED, "cannot make a scratch folder in " + directory_of(r.output) + ": " + error);
  // Built as soon as the folder exists, so that each later return removes it.
  scratch_folder scratch(folder);

  const std::string raw = scratch.file(names.opened);
  if (outcome o = write_raw(raw, r.values); !o.ok()) return o;
  unsigned long long size = 0;
  if (!process::file_size(raw, size, error)) return fail(STATUS_FAILED, "cannot read " + raw + ": " + error);
  const unsigned long long want = 4ULL * static_cast<unsigned long long>(nx * ny);
  // A grid of 3 x 2 cells needs 24 bytes.
  if (size != want)
    return fail(STATUS_INTERNAL, "internal error: the raw file holds " + std::to_string(size) + " bytes, not 4 x " +
                                     by(nx, ny) + " = " + std::to_string(want));
  const std::string answers = scratch.file(ANSWERS_NAME);
  if (outcome o = write_file(answers, lattice::answers(r.grid)); !o.ok()) return o;
  // Only the name is recorded. If the file existed, the tool would ask for another name and take
  // the first answer for it.
  const std::string grid = scratch.file(GRID_NAME);

  std::vector<std::string> argv = r.tool;
  // Both names are bare because the tool runs inside the scratch folder.
  argv.push_back(names.given);
  argv.push_back(GRID_NAME);
  const process::child_end end = process::run_child(argv, scratch.path(), answers);
  if (!end.started) return fail(STATUS_FAILED, "cannot run " + r.tool.back() + ": " + end.error);
  if (!end.exited) return fail(STATUS_FAILED, r.tool.back() + " was ended by " + end.error);
  // The tool's own report is already on standard error.
  if (end.status != 0) return {end.status, ""};

  unsigned long long lines = 0;
  if (!count_lines(grid, lines, error)) return fail(STATUS_FAILED, "cannot read " + grid + ": " + error);
  const unsigned long long nodes = static_cast<unsigned long long>(nx * ny);
  // The tool writes one header line before the nodes, so 3 x 2 cells need 7 line feeds. The
  // message leaves the header out, and its test for 0 keeps the unsigned subtraction from
  // wrapping.
  if (lines != nodes + 1)
    return fail(STATUS_INTERNAL, "internal error: the tool wrote " + std::to_string(lines == 0 ? 0 : lines - 1) +
                                     " data lines, not " + by(nx, ny) + " = " + std::to_string(nodes));

  // Without overwrite the move itself must refuse a taken name, since the conversion leaves time
  // for one to appear after refuse_existing.
  if (r.overwrite) {
    if (!process::move_replacing(grid, r.output, error))
      return fail(STATUS_FAILED, "cannot move the finished file to " + r.output + ": " + error);
  } else {
    switch (process::move_without_replacing(grid, r.output, error)) {
      case process::move_result::MOVED: break;
      case process::move_result::TAKEN:
        return fail(STATUS_FAILED, r.output + " exists (it appeared during the conversion): give -overwrite to replace it");
      case process::move_result::FAILED:
        return fail(STATUS_FAILED, "cannot move the finished file to " + r.output + ": " + error);
    }
  }
  return {};
}

}  // namespace from_raster::handoff
