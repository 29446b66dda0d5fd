#include "conversion/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "console/console_out.h"
#include "console/reader.h"
#include "console/stop.h"
#include "conversion/fields.h"
#include "conversion/geometry.h"
#include "conversion/text_file.h"
#include "iosubs/iosubs.h"

namespace conversion {

static constexpr int32_t NAME_LEN = 72;
static constexpr int32_t HEADER_BYTES = 308;
// Column fields are formatted once per run up to this many columns; wider
// grids format them per node so that only the grid buffer grows with the grid.
static constexpr int64_t MAX_CACHED_COLUMNS = int64_t{1} << 20;

static constexpr char USAGE[] = "Usage quelmorn.v2 infile(binary) outfile (asc)";

static void end_of_run(int& status) {
  console::flush_at_end();
  textfile::close_at_end(status);
}

// Fills a fixed-length text from an argument: blank-padded, cut at 72.
static void set_name(char* dest, const char* arg) {
  std::memset(dest, ' ', NAME_LEN);
  size_t n = std::strlen(arg);
  std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN);
}

// Does an entry of this name, trailing blanks dropped, exist? Never fails.
static bool name_exists(const char* name) {
  char path[NAME_LEN + 1];
  int32_t len = NAME_LEN;
  while (len > 0 && name[len - 1] == ' ') --len;
  if (len == 0) return false;
  std::memcpy(path, name, static_cast<size_t>(len));
  path[len] = '\0';
  if (std::strlen(path) != static_cast<size_t>(len)) return false;
  struct stat st;
  return ::stat(path, &st) == 0;
}

static void write_nodes(const geometry::grid_shape& g, float xmin, float ymax, const float* z) {
  const int64_t columns = g.nx < 0 ? -g.nx : g.nx;
  const int64_t rows = g.npts / columns;
  const int64_t row_sign = g.nx < 0 ? -1 : 1;  // q = (k - 1) div nx runs 0, -1, -2 ... then

  const bool cache = columns <= MAX_CACHED_COLUMNS;
  char* x_fields = nullptr;
  if (cache) {
    x_fields = static_cast<char*>(std::malloc(static_cast<size_t>(columns) * 9));
    if (x_fields == nullptr) stop::out_of_memory("Memory allocation failed");
    for (int64_t r = 0; r < columns; ++r) fields::write_f9_2(geometry::node_x(xmin, r), x_fields + r * 9);
  }

  stop::set_statement(54);
  const float* value = z;
  char x_field[9];
  char y_field[8];
  for (int64_t row = 0; row < rows; ++row) {
    fields::write_f8_2(geometry::node_y(ymax, row * row_sign), y_field);
    if (cache) {
      const char* x = x_fields;
      for (int64_t r = 0; r < columns; ++r, x += 9) textfile::write_data_line(x, y_field, *value++);
    } else {
      for (int64_t r = 0; r < columns; ++r) {
        fields::write_f9_2(geometry::node_x(xmin, r), x_field);
        textfile::write_data_line(x_field, y_field, *value++);
      }
    }
  }
  std::free(x_fields);
}

// A prompt at statement prompt_statement, then two reals read at the next.
static void ask_pair(int prompt_statement, const char* text, size_t len, float* first, float* second) {
  stop::set_statement(prompt_statement);
  console::prompt(text, len);
  stop::set_statement(prompt_statement + 1);
  reader::begin_read();
  reader::read_real_item(first);
  reader::read_real_item(second);
  reader::finish_list_read();
}

void run(int argc, char** argv) {
  console::setup();
  stop::register_end_of_run(end_of_run);

  if (argc < 3) stop::stop_with_text(USAGE, sizeof USAGE - 1);

  char infile[NAME_LEN];
  char outfile[NAME_LEN];
  set_name(infile, argv[1]);
  set_name(outfile, argv[2]);

  stop::set_statement(21);
  if (name_exists(outfile)) {
    stop::set_statement(23);
    console::message_line({{"File ", 5}, {outfile, 30}, {" exists", 7}});
    stop::set_statement(24);
    static constexpr char ASK[] = "Please enter another name or same if ok to overwrite";
    console::message_line({{ASK, sizeof ASK - 1}});
    stop::set_statement(25);
    reader::begin_read();
    reader::read_character_item(outfile, NAME_LEN);
    reader::finish_list_read();
  }

  char input_path[31];
  iosubs::path_from_name(infile, NAME_LEN, input_path);

  stop::set_statement(27);
  textfile::open(outfile, NAME_LEN);
  stop::set_statement(28);
  textfile::write_header(infile, input_path);

  // Null answers keep these.
  float ymin = 0.0f, ymax = 0.0f, xmin = 0.0f, xmax = 0.0f;
  int32_t header_answer = 0;

  static constexpr char ASK_Y[] = "Enter ymin and ymax in degrees: ";
  static constexpr char ASK_X[] = "Enter xmin and xmax in degrees: ";
  static constexpr char ASK_H[] = "Does file have a header record 1=yes: ";
  ask_pair(32, ASK_Y, sizeof ASK_Y - 1, &ymin, &ymax);
  ask_pair(35, ASK_X, sizeof ASK_X - 1, &xmin, &xmax);

  const geometry::grid_shape g = geometry::compute_shape(xmin, xmax, ymin, ymax);

  stop::set_statement(42);
  console::prompt(ASK_H, sizeof ASK_H - 1);
  stop::set_statement(44);
  reader::begin_read();
  reader::read_integer_item(&header_answer);
  reader::finish_list_read();

  iosubs::openr(infile, NAME_LEN);
  if (header_answer == 1) {
    static char header[HEADER_BYTES];
    int32_t count = 0;
    iosubs::gethead(header, HEADER_BYTES, count);
  }

  float* z = nullptr;
  if (g.npts > 0) {
    if (g.npts > INT32_MAX) {
      errno = ENOMEM;
      stop::out_of_memory("Memory allocation failed");
    }
    // Zero-filled, so values the file does not hold stay zero.
    z = static_cast<float*>(std::calloc(static_cast<size_t>(g.npts), sizeof(float)));
    if (z == nullptr) stop::out_of_memory("Memory allocation failed");
    int32_t count = 0;
    const int32_t n = static_cast<int32_t>(g.npts);
    iosubs::getbuf2(z, n, count);
    write_nodes(g, xmin, ymax, z);
  }

  stop::set_statement(57);
  static constexpr char CLOSING[] = "Output file is ";
  console::message_line({{CLOSING, sizeof CLOSING - 1}, {outfile, NAME_LEN}});
  std::free(z);
  stop::end_run(stop::STATUS_NORMAL);
}

}  // namespace conversion
