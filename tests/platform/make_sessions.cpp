// Writes whole sessions of the tool for the check that every build gives the
// same bytes: each session is a directory holding the command line (args,
// one argument a line), standard input (stdin), the binary grid (in.bin) and,
// for some, an existing text grid file (out.txt), so that the new name is
// asked. The answers are free-form text built from the reader's tokens:
// separators, line ends of both kinds, null values, repeat counts, slashes,
// number forms good and bad, and input that ends early; the grids are small
// and hold any bit pattern. No answer holds byte 26, which ends text-mode
// input on Windows and has a case of its own.
//
//   make_sessions DIR COUNT [SEED]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mt19937_64 rng;

uint64_t below(uint64_t n) { return n == 0 ? 0 : rng() % n; }
bool chance(unsigned percent) { return below(100) < percent; }
template <size_t N>
const char* pick(const char* const (&items)[N]) {
  return items[below(N)];
}

const char* const SEPARATORS[] = {" ", " ", ",", ", ", " ,", "\t", "\n", "\r\n", "  "};
const char* const LINE_ENDS[] = {"\n", "\n", "\r\n"};
// Values that make a read fail, each with its own report.
const char* const BAD_REALS[] = {"1.5.2", "1e", "abc", "Inf", "NaN", "+-1", "2*3*4", "1e400", "0*1", "-", "1.5q2"};
const char* const BAD_INTEGERS[] = {"1.0", "yes", "+", "2147483648", "-2147483648", "0*1", "1e0"};
const char* const NEW_NAMES[] = {"out.txt", "new.txt", "'my file.txt'", "\"it''s.txt\"", ",", "/", "3*x.txt",
                                 "'abc'x",  "12ab",    "nodir/o.txt"};

// A decimal for a bound: one of the forms the reader takes, near value.
std::string real_text(double value) {
  char buf[64];
  switch (below(6)) {
    case 0: std::snprintf(buf, sizeof buf, "%.1f", value); break;
    case 1: std::snprintf(buf, sizeof buf, "%.2f", value); break;
    case 2: std::snprintf(buf, sizeof buf, "%g", value); break;
    case 3: std::snprintf(buf, sizeof buf, "%.3e", value); break;
    case 4: std::snprintf(buf, sizeof buf, "%.1fd0", value); break;
    default: std::snprintf(buf, sizeof buf, "%.17g", value); break;
  }
  return buf;
}

// The two bounds of one direction, as one answer line or several.
std::string pair_answer() {
  if (chance(3)) return std::string(pick(BAD_REALS)) + pick(LINE_ENDS);
  if (chance(3)) return "/" + std::string(pick(LINE_ENDS));
  if (chance(3)) return "2*" + real_text(static_cast<double>(below(40)) / 10.0 - 2.0) + pick(LINE_ENDS);
  double low = static_cast<double>(static_cast<int64_t>(below(3600)) - 1800) / 10.0;
  double span = static_cast<double>(below(30)) / 10.0 + (chance(20) ? 0.05 : 0.0);
  double high = chance(10) ? low - span : low + span;
  std::string s;
  if (chance(15)) s += pick(LINE_ENDS);  // an empty line first
  s += chance(5) ? "" : real_text(low);
  s += pick(SEPARATORS);
  s += real_text(high);
  if (chance(10)) s += " 99";  // more than the read needs
  if (chance(5)) s += "/";
  s += pick(LINE_ENDS);
  return s;
}

std::string header_answer() {
  if (chance(4)) return std::string(pick(BAD_INTEGERS)) + pick(LINE_ENDS);
  const char* const forms[] = {"1", "+1", "001", "0", "2", "-1", "2*1", "1 2", ",", "/"};
  return std::string(pick(forms)) + pick(LINE_ENDS);
}

std::string grid_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t bits;
    switch (below(4)) {
      case 0: bits = static_cast<uint32_t>(rng()); break;  // any pattern: NaN, infinities, subnormals
      case 1: {
        float f = static_cast<float>(static_cast<double>(static_cast<int64_t>(below(2000000)) - 1000000) / 1000.0);
        std::memcpy(&bits, &f, 4);
        break;
      }
      case 2: bits = 0; break;
      default: {
        float f = static_cast<float>(std::ldexp(static_cast<double>(below(1000)), static_cast<int>(below(200)) - 100));
        std::memcpy(&bits, &f, 4);
        break;
      }
    }
    std::memcpy(&bytes[i], &bits, 4);
  }
  for (size_t i = n - n % 4; i < n; ++i) bytes[i] = static_cast<char>(rng());
  return bytes;
}

void put(const fs::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.string().c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_sessions: cannot write %s\n", p.string().c_str());
    std::exit(1);
  }
}

void make_session(const fs::path& dir) {
  fs::create_directories(dir);
  const bool exists = chance(25);
  std::string answers;
  if (exists) {
    put(dir / "out.txt", chance(50) ? "old content" : std::string(9000, 'x'));
    answers += std::string(pick(NEW_NAMES)) + pick(LINE_ENDS);
  }
  answers += pair_answer();
  answers += pair_answer();
  answers += header_answer();
  // Input that ends early, inside a line or between lines.
  if (chance(8)) answers.resize(below(answers.size() + 1));
  put(dir / "stdin", answers);

  const bool header = chance(30);
  size_t bytes = (header ? 308 : 0) + below(4 * 1200);
  if (chance(10)) bytes = below(400);
  put(dir / "in.bin", grid_bytes(bytes));

  std::string args = "in.bin\nout.txt\n";
  if (chance(3)) args = "in.bin\n";  // the usage stop
  if (chance(3)) args = "missing.bin\nout.txt\n";
  put(dir / "args", args);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_sessions DIR COUNT [SEED]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  rng.seed(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 12);
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%04ld", i);
    make_session(root / name);
  }
  return 0;
}
