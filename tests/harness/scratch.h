// A scratch directory of its own for a test or a fuzzer, under the system's
// temporary directory (TMPDIR when set), removed with everything in it when
// the object goes; a stay in it as the working directory; and whole-file
// reads and writes for the tables.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace harness {

class scratch_dir {
 public:
  scratch_dir() {
    // Made by the C++ library, so that it works on every platform.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device rd;
    for (int tries = 0; path_.empty(); ++tries) {
      // Absolute, so that it still names the directory after a change of the
      // working directory (TMPDIR may be relative).
      const std::filesystem::path p =
          std::filesystem::absolute(base / (std::string("quelmorn-").append(std::to_string(rd()))));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = p.string();
      if (tries > 100) throw std::runtime_error("cannot make a scratch directory in " + base.string());
    }
  }
  ~scratch_dir() {
    std::error_code ignored;  // a test that failed half-way must not fail again here
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  /// A name inside the directory.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// The working directory moved into dir while the object lives, so that a
/// test names its files by short relative names: the tool's names hold 72
/// bytes, which a long TMPDIR would overrun, and a child that has become
/// another user reaches them without entering the folders above, which may
/// be closed to it.
class working_dir {
 public:
  explicit working_dir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~working_dir() {
    std::error_code ignored;  // nothing better to do in a destructor
    std::filesystem::current_path(old_, ignored);
  }
  working_dir(const working_dir&) = delete;
  working_dir& operator=(const working_dir&) = delete;

 private:
  std::filesystem::path old_;
};

/// The whole file; throws when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

/// Creates or replaces the file with exactly these bytes.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("short write to " + path);
}

/// Is there an entry of this name (a dangling link counts)?
inline bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace harness
