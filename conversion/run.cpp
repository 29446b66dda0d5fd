#include "conversion/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console_out.h"
#include "console/reader.h"
#include "console/stop.h"
#include "conversion/byte_order.h"
#include "conversion/data_line.h"
#include "conversion/fields.h"
#include "conversion/geometry.h"
#include "conversion/text_file.h"
#include "iosubs/iosubs.h"
#include "platform/system.h"

namespace conversion {

static constexpr int32_t NAME_LEN = 72;
static constexpr int32_t HEADER_BYTES = 308;
// The existence notice shows the name's first 30 characters.
static constexpr size_t NOTICE_NAME_LEN = 30;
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

static void write_nodes(const geometry::grid_shape& g, float xmin, float ymax, const float* z) {
  const int64_t columns = g.nx < 0 ? -g.nx : g.nx;
  const int64_t rows = g.npts / columns;
  const int64_t row_sign = g.nx < 0 ? -1 : 1;  // q = (k - 1) div nx runs 0, -1, -2 ... then

  const bool cache = columns <= MAX_CACHED_COLUMNS;
  constexpr size_t X_WIDTH = data_line::X_WIDTH;
  char* x_fields = nullptr;
  if (cache) {
    x_fields = static_cast<char*>(std::malloc(static_cast<size_t>(columns) * X_WIDTH));
    if (x_fields == nullptr) stop::out_of_memory();
    for (int64_t r = 0; r < columns; ++r)
      fields::write_f9_2(geometry::node_x(xmin, r), x_fields + static_cast<size_t>(r) * X_WIDTH);
  }

  stop::set_statement(stop::STMT_DATA_LINE);
  const float* value = z;
  char x_field[X_WIDTH];
  char y_field[data_line::Y_WIDTH];
  for (int64_t row = 0; row < rows; ++row) {
    fields::write_f8_2(geometry::node_y(ymax, row * row_sign), y_field);
    if (cache) {
      textfile::write_data_row(x_fields, y_field, value, static_cast<size_t>(columns));
      value += columns;
    } else {
      for (int64_t r = 0; r < columns; ++r) {
        fields::write_f9_2(geometry::node_x(xmin, r), x_field);
        textfile::write_data_line(x_field, y_field, *value++);
      }
    }
  }
  std::free(x_fields);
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

void run(int argc, char** argv) {
  console::setup();
  stop::register_end_of_run(end_of_run);

  if (argc < 3) stop::stop_with_text(USAGE, sizeof USAGE - 1);

  char infile[NAME_LEN];
  char outfile[NAME_LEN];
  set_name(infile, argv[1]);
  set_name(outfile, argv[2]);

  stop::set_statement(stop::STMT_EXISTS);
  if (name_exists(outfile)) {
    stop::set_statement(stop::STMT_NOTICE);
    console::message_line({console::literal("File "), {outfile, NOTICE_NAME_LEN}, console::literal(" exists")});
    stop::set_statement(stop::STMT_ASK_NAME);
    console::message_line({console::literal("Please enter another name or same if ok to overwrite")});
    stop::set_statement(stop::STMT_READ_NAME);
    reader::begin_read();
    reader::read_character_item(outfile, NAME_LEN);
    reader::finish_list_read();
  }

  char input_path[31];
  iosubs::path_from_name(infile, NAME_LEN, input_path);

  stop::set_statement(stop::STMT_OPEN);
  textfile::open(outfile, NAME_LEN);
  stop::set_statement(stop::STMT_HEADER);
  textfile::write_header(infile, input_path);

  // Null answers keep these.
  float ymin = 0.0f, ymax = 0.0f, xmin = 0.0f, xmax = 0.0f;
  int32_t header_answer = 0;

  ask_pair(stop::STMT_ASK_Y, "Enter ymin and ymax in degrees: ", stop::STMT_READ_Y, &ymin, &ymax);
  ask_pair(stop::STMT_ASK_X, "Enter xmin and xmax in degrees: ", stop::STMT_READ_X, &xmin, &xmax);

  const geometry::grid_shape g = geometry::compute_shape(xmin, xmax, ymin, ymax);

  stop::set_statement(stop::STMT_ASK_HEADER);
  console::prompt_literal("Does file have a header record 1=yes: ");
  stop::set_statement(stop::STMT_READ_HEADER);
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
    // Beyond the 32-bit count, or a buffer beyond what this host can address.
    if (g.npts > INT32_MAX || static_cast<uint64_t>(g.npts) > SIZE_MAX / sizeof(float)) {
      errno = ENOMEM;
      stop::out_of_memory();
    }
    // Zero-filled, so values the file does not hold stay zero.
    z = static_cast<float*>(std::calloc(static_cast<size_t>(g.npts), sizeof(float)));
    if (z == nullptr) stop::out_of_memory();
    int32_t count = 0;
    const int32_t n = static_cast<int32_t>(g.npts);
    iosubs::getbuf2(z, n, count);
    byte_order::floats_from_little_endian(z, static_cast<size_t>(n));
    write_nodes(g, xmin, ymax, z);
  }

  stop::set_statement(stop::STMT_CLOSING);
  console::message_line({console::literal("Output file is "), {outfile, NAME_LEN}});
  std::free(z);
  stop::end_run(stop::STATUS_NORMAL);
}

}  // namespace conversion
