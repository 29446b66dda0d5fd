#include "conversion/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console_out.h"
#include "console/reader.h"
#include "console/stop.h"
#include "conversion/byte_order.h"
#include "conversion/geometry.h"
#include "conversion/grid_walk.h"
#include "conversion/text_file.h"
#include "iosubs/iosubs.h"
#include "platform/system.h"

namespace conversion {

static constexpr int32_t NAME_LEN = 72;
static constexpr int32_t HEADER_BYTES = 308;
// The existence notice shows the name's first 30 characters.
static constexpr size_t NOTICE_NAME_LEN = 30;

static constexpr char USAGE[] = "Usage quelmorn.v2 infile(binary) outfile (asc)";

// One argument that is exactly one of these answers on standard output; any
// other call with fewer than two arguments keeps the usage stop.
static constexpr char VERSION_TEXT[] =
    "quelmorn.v2 " QUELMORN_VERSION "\n"
    "Free software under the MIT licence, without any warranty.\n";
static constexpr char HELP_TEXT[] =
    "Usage: quelmorn.v2 infile outfile\n"
    "  or:  quelmorn.v2 --help | --version\n"
    "Converts infile, a raw binary grid of single-precision little-endian values\n"
    "on a 0.1-degree longitude/latitude rectangle (rows from north to south,\n"
    "each from west to east), into outfile, a text grid file with one line per\n"
    "node: longitude, latitude and value. Two arguments are always file names.\n"
    "\n"
    "The answers come from standard input, after the questions on standard\n"
    "output: ymin and ymax, then xmin and xmax, in degrees; then 1 when infile\n"
    "begins with a 308-byte header record. When outfile exists, another name\n"
    "(or the same, to overwrite it) is read first.\n"
    "\n"
    "The manual page, man quelmorn.v2 (quelmorn.v2.txt in the Windows zip), has\n"
    "the dialogue, the layouts and every report.\n";

// A refused write is reported as the end of a run reports a lost file.
[[noreturn]] static void answer_with(const char* text, size_t len) {
  int status = stop::STATUS_NORMAL;
  if (!console::plain_text(text, len)) stop::lost_at_end(errno, status);
  stop::end_run(status);
}

static void end_of_run(int& status) {
  console::flush_at_end();
  text_file::close_at_end(status);
}

// Fills a fixed-length text from an argument: blank-padded, cut at 72.
static void set_name(char* dest, const char* arg) {
  std::memset(dest, ' ', NAME_LEN);
  size_t n = std::strlen(arg);
  std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN);
}

// Does an entry of this name, trailing blanks dropped, exist? Never fails.
// The name comes from the command line, so it holds no NUL.
static bool name_exists(const char* name) {
  char path[NAME_LEN + 1];
  int32_t len = NAME_LEN;
  while (len > 0 && name[len - 1] == ' ') --len;
  if (len == 0) return false;
  std::memcpy(path, name, static_cast<size_t>(len));
  path[len] = '\0';
  return platform::sys.exists(path);
}

// A prompt, then two reals read.
template <size_t N>
static void ask_pair(stop::statement ask, const char (&text)[N], stop::statement read, float* first, float* second) {
  stop::set_statement(ask);
  console::prompt_literal(text);
  stop::set_statement(read);
  reader::begin_read();
  reader::read_real_item(first);
  reader::read_real_item(second);
  reader::finish_list_read();
}

// When the output name is taken, the notice and a new name (or the same).
static void confirm_output_name(char* outfile) {
  stop::set_statement(stop::STMT_EXISTS);
  if (!name_exists(outfile)) return;
  stop::set_statement(stop::STMT_NOTICE);
  console::message_line({console::literal("File "), {outfile, NOTICE_NAME_LEN}, console::literal(" exists")});
  stop::set_statement(stop::STMT_ASK_NAME);
  console::message_line({console::literal("Please enter another name or same if ok to overwrite")});
  stop::set_statement(stop::STMT_READ_NAME);
  reader::begin_read();
  reader::read_character_item(outfile, NAME_LEN);
  reader::finish_list_read();
}

// The answer to the header question; a null answer keeps 0.
static int32_t ask_header() {
  int32_t header_answer = 0;
  stop::set_statement(stop::STMT_ASK_HEADER);
  console::prompt_literal("Does file have a header record 1=yes: ");
  stop::set_statement(stop::STMT_READ_HEADER);
  reader::begin_read();
  reader::read_integer_item(&header_answer);
  reader::finish_list_read();
  return header_answer;
}

// Opens the binary grid file, skips its header record when there is one and
// reads the grid's values; null when the grid has no nodes.
static float* read_grid(const char* infile, int32_t header_answer, const geometry::grid_shape& g) {
  iosubs::openr(infile, NAME_LEN);
  if (header_answer == 1) {
    static char header[HEADER_BYTES];
    int32_t count = 0;
    iosubs::gethead(header, HEADER_BYTES, count);
  }
  if (g.npts <= 0) return nullptr;
  // Beyond the 32-bit count, or a buffer beyond what this host can address.
  if (g.npts > INT32_MAX || static_cast<uint64_t>(g.npts) > SIZE_MAX / sizeof(float)) stop::out_of_memory(ENOMEM);
  // Zero-filled, so values the file does not hold stay zero.
  float* z = static_cast<float*>(std::calloc(static_cast<size_t>(g.npts), sizeof(float)));
  if (z == nullptr) stop::out_of_memory(errno);
  int32_t count = 0;
  const int32_t n = static_cast<int32_t>(g.npts);
  iosubs::getbuf2(z, n, count);
  byte_order::floats_from_little_endian(z, static_cast<size_t>(n));
  return z;
}

void run(int argc, char** argv) {
  console::setup();
  stop::register_end_of_run(end_of_run);

  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) answer_with(VERSION_TEXT, sizeof VERSION_TEXT - 1);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) answer_with(HELP_TEXT, sizeof HELP_TEXT - 1);
  if (argc < 3) stop::stop_with_text(USAGE, sizeof USAGE - 1);

  char infile[NAME_LEN];
  char outfile[NAME_LEN];
  set_name(infile, argv[1]);
  set_name(outfile, argv[2]);
  confirm_output_name(outfile);

  stop::set_statement(stop::STMT_OPEN);
  text_file::open(outfile, NAME_LEN);
  stop::set_statement(stop::STMT_HEADER);
  text_file::claim(infile);
  text_file::write_header(infile);

  // Null answers keep these.
  float ymin = 0.0f, ymax = 0.0f, xmin = 0.0f, xmax = 0.0f;
  ask_pair(stop::STMT_ASK_Y, "Enter ymin and ymax in degrees: ", stop::STMT_READ_Y, &ymin, &ymax);
  ask_pair(stop::STMT_ASK_X, "Enter xmin and xmax in degrees: ", stop::STMT_READ_X, &xmin, &xmax);
  const geometry::grid_shape g = geometry::compute_shape(xmin, xmax, ymin, ymax);
  const int32_t header_answer = ask_header();

  float* z = read_grid(infile, header_answer, g);
  stop::set_statement(stop::STMT_DATA_LINE);
  grid_walk::write_grid(g, xmin, ymax, z);

  stop::set_statement(stop::STMT_CLOSING);
  console::message_line({console::literal("Output file is "), {outfile, NAME_LEN}});
  std::free(z);
  stop::end_run(stop::STATUS_NORMAL);
}

}  // namespace conversion
