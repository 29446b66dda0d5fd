// Fuzzes the free-form reader: the input is read as the item lists of the
// conversion run (new name, latitudes, longitudes, header answer), in the
// run's order and then round again, until a report ends it.
//
// Input: byte 0 chooses how standard input behaves, byte 1 (only with a
// failing read call) which call fails; the rest is standard input.
//   bit 0     the first list is the new name (the output file existed)
//   bit 1     standard input is a regular file, not a pipe
//   bits 2-4  pieces per read call: 0 as asked, 1 one byte, else uneven
//   bits 5-6  0 no fault, 1 every third call interrupted, 2 a call fails
//             with EIO, 3 a call fails with EBADF
//
// Besides the sanitizers it checks that every report is exactly one of the
// reader's, for the read in progress, that the reader writes nothing else,
// and that the results do not depend on how the bytes arrive, on pipe or
// file, or on LF against CR LF line ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/reader.h"
#include "harness.h"

namespace {

constexpr size_t NAME_LEN = 72;
constexpr int MAX_READS = 16;
constexpr stop::statement STATEMENTS[] = {stop::STMT_READ_NAME, stop::STMT_READ_Y, stop::STMT_READ_X, stop::STMT_READ_HEADER};

struct destinations {
  float a;
  float b;
  int32_t header;
  char name[NAME_LEN + 1];  // one guard byte past the item
};

struct outcome {
  int completed;
  destinations after[MAX_READS];
  bool ended;
  int status;
  std::string err;
  std::string other;  // anything written elsewhere than standard error
};

struct config {
  bool name_first;
  bool regular;
  uint32_t pieces;
  int eintr_every;
  int fail_call;
  int fail_errno;
};

harness::script io;

struct read_call {
  stop::statement statement;
  destinations* d;
};

void one_read(const read_call& call) {
  destinations* d = call.d;
  stop::set_statement(call.statement);
  reader::begin_read();
  switch (harness::kind_of(call.statement)) {
    case harness::LIST_NAME:
      reader::read_character_item(d->name, NAME_LEN);
      break;
    case harness::LIST_PAIR:
      reader::read_real_item(&d->a);
      reader::read_real_item(&d->b);
      break;
    case harness::LIST_HEADER:
      reader::read_integer_item(&d->header);
      break;
  }
  reader::finish_list_read();
}

void play(const uint8_t* data, size_t size, const config& c, outcome& o) {
  o.completed = 0;
  std::memset(o.after, 0, sizeof o.after);
  o.ended = false;
  o.status = -1;
  o.err.clear();
  o.other.clear();

  harness::fresh_run();
  io = harness::script{};
  io.in.data.assign(reinterpret_cast<const char*>(data), size);
  io.in.regular = c.regular;  // the reader asks whether it reads a file or a stream
  if (c.pieces == 1) io.in.pieces = {1};
  if (c.pieces > 1) io.in.uneven_seed = c.pieces;
  io.in.eintr_every = c.eintr_every;
  if (c.fail_call >= 0) io.in.faults = {{c.fail_call, c.fail_errno}};
  harness::install(io);

  int next = c.name_first ? 0 : 1;
  for (int i = 0; i < MAX_READS; ++i) {
    destinations& d = o.after[i];
    d.a = -901.0f;
    d.b = -902.0f;
    d.header = -7;
    std::memset(d.name, ' ', NAME_LEN);
    std::memcpy(d.name, "out.txt", 7);
    d.name[NAME_LEN] = '#';
    read_call call = {STATEMENTS[next], &d};
    const harness::ending e = harness::run_until_end([&call] { one_read(call); });
    if (e.ended) {
      o.ended = true;
      o.status = e.status;
      break;
    }
    ++o.completed;
    next = (next + 1) % 4;
  }

  harness::fresh_run();
  o.err = io.err();
  o.other = io.out() + io.to_file.taken + (io.wrote_stdin ? "(a write to standard input)" : "");
}

std::string describe(const outcome& o) {
  std::string s = "completed " + std::to_string(o.completed) + ", status " + std::to_string(o.status) +
                  ", err \"" + harness::shown(o.err) + "\"";
  for (int i = 0; i < o.completed; ++i) {
    const destinations& d = o.after[i];
    char line[64];
    std::snprintf(line, sizeof line, "\n  read %d: %a %a %d ", i, static_cast<double>(d.a),
                  static_cast<double>(d.b), d.header);
    s += line + harness::shown(std::string(d.name, NAME_LEN));
  }
  return s;
}

void check_alone(const config& c, const outcome& o, const uint8_t* data, size_t size) {
  const std::string input = harness::shown(std::string(reinterpret_cast<const char*>(data), size));
  if (!o.other.empty()) harness::fail("the reader wrote elsewhere than standard error", harness::shown(o.other));
  for (int i = 0; i <= o.completed && i < MAX_READS; ++i) {
    if (o.after[i].name[NAME_LEN] != '#') harness::fail("a text item was stored past its 72 characters", input);
  }
  if (!o.ended) {
    if (!o.err.empty()) harness::fail("a report without an ending", describe(o));
    return;
  }
  const stop::statement statement = STATEMENTS[((c.name_first ? 0 : 1) + o.completed) % 4];
  int reported = 0;
  std::string message;
  if (o.status != stop::STATUS_RUNTIME || !expected::parse_report(o.err, reported, message) ||
      reported != statement ||
      !harness::read_message_allowed(harness::kind_of(statement), message, c.fail_call >= 0 ? c.fail_errno : 0)) {
    harness::fail("the read did not end with one of its reports",
                  "statement " + std::to_string(statement) + ", " + describe(o) + "\ninput \"" + input + "\"");
  }
}

bool same(const outcome& x, const outcome& y) {
  if (x.completed != y.completed || x.ended != y.ended || x.status != y.status || x.err != y.err) return false;
  // The read that failed is compared too: what it stored before the failure.
  const int stored = x.completed + (x.ended && x.completed < MAX_READS ? 1 : 0);
  for (int i = 0; i < stored; ++i) {
    if (std::memcmp(&x.after[i], &y.after[i], sizeof x.after[i]) != 0) return false;
  }
  return true;
}

void expect_same(const char* what, const outcome& x, const outcome& y, const uint8_t* data, size_t size) {
  if (same(x, y)) return;
  harness::fail(what, "first:  " + describe(x) + "\nsecond: " + describe(y) + "\ninput \"" +
                          harness::shown(std::string(reinterpret_cast<const char*>(data), size)) + "\"");
}

outcome first_run, second_run;
std::string crlf_input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  config c = {};
  c.name_first = control & 1;
  c.regular = (control >> 1) & 1;
  c.pieces = (control >> 2) & 7;
  c.fail_call = -1;
  const int fault = (control >> 5) & 3;
  size_t skip = 1;
  if (fault == 1) c.eintr_every = 3;
  if (fault >= 2) {
    if (size < 2) return 0;
    c.fail_call = data[1];
    c.fail_errno = fault == 2 ? EIO : EBADF;
    skip = 2;
  }
  const uint8_t* input = data + skip;
  const size_t n = size - skip;

  play(input, n, c, first_run);
  check_alone(c, first_run, input, n);
  if (c.fail_call >= 0) return 0;  // where a failure strikes depends on the pieces

  // The same bytes in other pieces, from the other kind of input.
  config other = c;
  other.pieces = c.pieces == 1 ? 0 : 1;
  other.regular = !c.regular;
  other.eintr_every = 0;
  play(input, n, other, second_run);
  expect_same("the results depend on how the input arrives", first_run, second_run, input, n);

  // CR LF line ends read as LF line ends.
  if (std::memchr(input, '\r', n) == nullptr && std::memchr(input, '\n', n) != nullptr) {
    crlf_input.clear();
    for (size_t i = 0; i < n; ++i) {
      if (input[i] == '\n') crlf_input += '\r';
      crlf_input += static_cast<char>(input[i]);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(crlf_input.data());
    play(bytes, crlf_input.size(), c, second_run);
    expect_same("CR LF line ends read differently from LF", first_run, second_run, input, n);
  }
  return 0;
}
