// run_tool DIR INPUT pipe|file OUT ERR STATUS ARGS...: one run of the tool
// for the platform scripts, through the test harness, so that a script's
// runs of another build (QUELMORN_TOOL, after the words of
// QUELMORN_TOOL_COMMAND) follow the harness's rule for a run wine never
// started, repeated and logged as in the test tables. The tool runs in DIR
// with ARGS, the bytes of the file INPUT on its standard input (a pipe or a
// file); what it writes to standard output and standard error goes to the
// files OUT and ERR, its exit status, as a line, to STATUS.
#include <cstdio>
#include <cstring>
#include <string>

#include "harness/child.h"
#include "harness/scratch.h"

int main(int argc, char** argv) {
  if (argc < 7 || (std::strcmp(argv[3], "pipe") != 0 && std::strcmp(argv[3], "file") != 0)) {
    std::fputs("usage: run_tool DIR INPUT pipe|file OUT ERR STATUS ARGS...\n", stderr);
    return 64;
  }
  harness::tool_options o;
  o.cwd = argv[1];
  o.input = harness::read_file(argv[2]);
  o.in = std::strcmp(argv[3], "pipe") == 0 ? harness::in_kind::pipe : harness::in_kind::file;
  o.args.assign(argv + 7, argv + argc);
  const harness::tool_result r = harness::run_tool(o);
  harness::write_file(argv[4], r.out);
  harness::write_file(argv[5], r.err);
  harness::write_file(argv[6], std::to_string(r.status) + "\n");
  return 0;
}
