#!/usr/bin/env python3
"""Puts small faults into the production code one at a time and runs the
suite on each, to show that the tests notice them.

Works on a scratch copy of the working tree (never on the tree itself), with
a build of its own for each kind the faults name: the release build; the
strtod fallback, for the faults in that path; the portable 128-bit pair, for
the faults in the pair; and an s390x cross build run under qemu-user, for the
faults that only a big-endian host executes. Each fault is one exact text
replacement that must match once; the file is put back before the next.
Prints one line per fault: caught (with the failing tests), missed, not
built, or stale (its text is not there), and a summary at the end.

    python3 scripts/mutants.py [-j JOBS] [--only ID,ID...] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# (id, class, file, text, replacement, build) -- build names an entry of
# BUILDS below.
FAULTS = [
    # The buffer's offset: the room test, the in-place fit, the piece kind.
    ("fit-plus-one", "offset", "console/out_channel.h",
     "return (CHANNEL_BUFFER - c.used) / len; }", "return (CHANNEL_BUFFER - c.used + 1) / len; }", "dev"),
    ("room-strict", "offset", "console/out_channel.h",
     "return CHANNEL_BUFFER - c.used >= len; }", "return CHANNEL_BUFFER - c.used > len; }", "dev"),
    ("room-minus-one", "offset", "console/out_channel.h",
     "return CHANNEL_BUFFER - c.used >= len; }", "return CHANNEL_BUFFER - c.used >= len + 1; }", "dev"),
    ("line-end-as-text", "offset", "conversion/text_file.cpp",
     "data_line::LINE_END_WIDTH, console::PIECE_LINE_END);", "data_line::LINE_END_WIDTH, console::PIECE_TEXT);", "dev"),
    ("piece-blank-dropped", "offset", "conversion/text_file.cpp",
     "  console::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n  console::put_literal(ch, \" \");\n",
     "  console::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n", "dev"),
    ("fit-zero-when-one", "offset", "conversion/text_file.cpp",
     "    if (fit == 0) {", "    if (fit <= 1) {", "dev"),
    # The grid's loop: rows of a grid whose x runs down, and the x fields of
    # a grid wider than one block of columns.
    ("row-sign-dropped", "offset", "conversion/text_file.cpp",
     "const int64_t row_sign = shape.nx < 0 ? -1 : 1;", "const int64_t row_sign = 1;", "dev"),
    ("wide-block-restarts", "offset", "conversion/text_file.cpp",
     "if (!one_block) format_x_block(xmin, first, count);", "if (!one_block) format_x_block(xmin, 0, count);", "dev"),
    # Partial writes.
    ("kept-bytes-not-moved", "partial", "console/out_channel.cpp",
     "  std::memmove(c.buf, c.buf + done, c.used - done);\n", "", "dev"),
    ("write-some-no-sum", "partial", "platform/system.cpp",
     "done += static_cast<size_t>(n);", "done = static_cast<size_t>(n);", "dev"),
    ("write-some-eintr", "partial", "platform/system.cpp",
     "      if (errno == EINTR) continue;\n", "", "dev"),
    ("write-some-zero-errno", "partial", "platform/system.cpp",
     "      errno = EIO;\n", "", "dev"),
    ("terminal-line-end-one-call", "partial", "console/console_out.cpp",
     "if (!platform::write_all(platform::STDOUT, \"\\r\\n\", 2))",
     "if (platform::sys.write(platform::STDOUT, \"\\r\\n\", 2) < 0)", "dev"),
    ("console-drops-refused", "partial", "console/console_out.cpp",
     "{platform::STDOUT, KEEP_REFUSED}", "{platform::STDOUT, DROP_REFUSED}", "dev"),
    ("file-keeps-refused", "partial", "console/out_channel.cpp",
     "  if (c.rule == DROP_REFUSED) discard(c);\n", "", "dev"),
    # Closed standard descriptors.
    ("file-on-stderr", "descriptors", "conversion/text_file.cpp",
     "if (fd <= platform::STDERR) {", "if (fd < platform::STDERR) {", "dev"),
    ("move-to-two", "descriptors", "platform/posix.cpp",
     "F_DUPFD_CLOEXEC, STDERR + 1)", "F_DUPFD_CLOEXEC, STDERR)", "dev"),
    ("move-leaves-original", "descriptors", "platform/posix.cpp",
     "  if (moved < 0) return -1;\n  ::close(fd);\n", "  if (moved < 0) return -1;\n", "dev"),
    # Memory.
    ("grid-buffer-unchecked", "memory", "conversion/run.cpp",
     "  if (z == nullptr) stop::out_of_memory();\n", "", "dev"),
    ("grid-bytes-unchecked", "memory", "conversion/run.cpp",
     " || static_cast<uint64_t>(g.npts) > SIZE_MAX / sizeof(float)) {", ") {", "dev"),
    ("node-limit-errno", "memory", "conversion/run.cpp",
     "    errno = ENOMEM;\n    stop::out_of_memory();\n", "    stop::out_of_memory();\n", "dev"),
    ("answer-growth-unchecked", "memory", "console/reader.cpp",
     "    if (grown == nullptr) stop::out_of_memory();\n", "", "dev"),
    ("node-limit-off-by-one", "memory", "conversion/run.cpp",
     "if (g.npts > INT32_MAX ||", "if (g.npts >= INT32_MAX ||", "dev"),
    ("memory-status", "memory", "console/stop.cpp",
     "  end_run(STATUS_NO_OPEN);\n}\n\nvoid internal_error", "  end_run(STATUS_RUNTIME);\n}\n\nvoid internal_error", "dev"),
    # The real platform calls.
    ("exists-lstat", "platform", "platform/posix.cpp",
     "return ::stat(path, &st) == 0;", "return ::lstat(path, &st) == 0;", "dev"),
    ("same-file-no-device", "platform", "platform/posix.cpp",
     "return a.st_dev == b.st_dev && a.st_ino == b.st_ino;", "return a.st_ino == b.st_ino;", "dev"),
    ("close-does-nothing", "platform", "platform/posix.cpp",
     "int close_call(int fd) { return ::close(fd); }", "int close_call(int) { return 0; }", "dev"),
    ("read-only-opens-read-write", "platform", "platform/posix.cpp",
     "case OPEN_READ_ONLY: return ::open(path, O_RDONLY | common);",
     "case OPEN_READ_ONLY: return ::open(path, O_RDWR | common);", "dev"),
    ("new-file-mode", "platform", "platform/posix.cpp",
     "O_RDWR | O_CREAT | common, 0666);", "O_RDWR | O_CREAT | common, 0644);", "dev"),
    # The Windows console's line, cut apart from the console call.
    ("ctrl-z-not-ended", "platform", "platform/console_line.cpp",
     "      n = i;\n      line.ended = true;\n", "      n = i;\n", "dev"),
    ("ctrl-z-keeps-tail", "platform", "platform/console_line.cpp",
     "      n = i;\n      line.ended = true;\n", "      line.ended = true;\n", "dev"),
    ("held-after-end", "platform", "platform/console_line.cpp",
     "if (!line.ended && n > 0 &&", "if (n > 0 &&", "dev"),
    ("every-cr-dropped", "platform", "platform/console_line.cpp",
     "if (units[i] == u'\\r' && i + 1 < n && units[i + 1] == u'\\n') continue;",
     "if (units[i] == u'\\r') continue;", "dev"),
    ("low-surrogate-held", "platform", "platform/console_line.cpp",
     "return u >= 0xD800 && u < 0xDC00; }", "return u >= 0xD800 && u <= 0xDC00; }", "dev"),
    ("first-high-surrogate-sent", "platform", "platform/console_line.cpp",
     "return u >= 0xD800 && u < 0xDC00; }", "return u > 0xD800 && u < 0xDC00; }", "dev"),
    # The grid's byte order. The swap runs only on a big-endian host (on a
    # little-endian one it would read each value as it lies), so its faults
    # show only in the s390x suite.
    ("swap-skipped", "byte order", "conversion/byte_order.cpp",
     "if constexpr (std::endian::native == std::endian::little) {", "if constexpr (true) {", "s390x"),
    ("swap-bytes-misplaced", "byte order", "conversion/byte_order.cpp",
     "uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16", "uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16", "s390x"),
    # The reader's corners.
    ("count-after-sign", "reader", "console/reader.cpp",
     "bool count_possible = is_digit(c);", "bool count_possible = true;", "dev"),
    ("text-count-after-sign", "reader", "console/reader.cpp",
     "  int quote = 0;\n  if (is_digit(c)) {", "  int quote = 0;\n  if (is_digit(c) || is_sign(c)) {", "dev"),
    ("cr-not-a-line-end", "reader", "console/reader.cpp",
     "      case '\\n':\n      case '\\r':\n        continue;", "      case '\\n':\n        continue;", "dev"),
    ("comma-line-cr", "reader", "console/reader.cpp",
     "if (c == '\\n' || c == '\\r') continue;", "if (c == '\\n') continue;", "dev"),
    ("zero-loses-sign", "reader", "console/reader_decimal.cpp",
     "return *text == '-' ? -0.0f : 0.0f;", "return 0.0f;", "dev"),
    ("strtod-terminator-counted", "reader", "console/reader_decimal.cpp",
     "  push_char('\\0');\n  --rs.value_used;\n", "  push_char('\\0');\n", "fallback"),
    # Names at the cut.
    ("name-cut-at-71", "names", "conversion/run.cpp",
     "std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN);", "std::memcpy(dest, arg, n < NAME_LEN ? n : NAME_LEN - 1);", "dev"),
    ("exists-test-drops-last", "names", "conversion/run.cpp",
     "  int32_t len = NAME_LEN;\n", "  int32_t len = NAME_LEN - 1;\n", "dev"),
    ("open-name-clamp", "names", "conversion/text_file.cpp",
     "if (len > NAME_LEN) len = NAME_LEN;", "if (len > NAME_LEN + 1) len = NAME_LEN + 1;", "dev"),
    # The binary stream routines' edges.
    ("close-skips-slot-9", "iosubs", "iosubs/iosubs.cpp",
     "  for (int32_t i = 0; i < SLOT_COUNT; ++i) {\n    if (fp[i] == nullptr) continue;",
     "  for (int32_t i = 0; i < SLOT_COUNT - 1; ++i) {\n    if (fp[i] == nullptr) continue;", "dev"),
    ("initialize-skips-slot-9", "iosubs", "iosubs/iosubs.cpp",
     "void initialize() {\n  for (int32_t i = 0; i < SLOT_COUNT; ++i)",
     "void initialize() {\n  for (int32_t i = 0; i < SLOT_COUNT - 1; ++i)", "dev"),
    ("close-stops-at-failure", "iosubs", "iosubs/iosubs.cpp",
     "if (platform::sys.fclose(fp[i]) != 0) stop::write_error_piece(failure_message);",
     "if (platform::sys.fclose(fp[i]) != 0) { stop::write_error_piece(failure_message); fp[i] = nullptr; break; }",
     "dev"),
    ("gethead-zero-length", "iosubs", "iosubs/iosubs.cpp",
     "if (f == nullptr || length <= 0) return;", "if (f == nullptr || length < 0) return;", "dev"),
    ("gethead-bounce-edge", "iosubs", "iosubs/iosubs.cpp",
     "if (want <= sizeof bounce) {", "if (want < sizeof bounce) {", "dev"),
    ("puthead-zero-length", "iosubs", "iosubs/iosubs.cpp",
     "  if (length <= 0) return;\n  FILE* f = unit_file_for_write(unit);",
     "  if (length < 0) return;\n  FILE* f = unit_file_for_write(unit);", "dev"),
    ("empty-slot-read", "iosubs", "iosubs/iosubs.cpp",
     "  if (fp[0] == nullptr || n <= 0) return 0;\n  turn_slot0(DIRECTION_READ);",
     "  if (n <= 0) return 0;\n  turn_slot0(DIRECTION_READ);", "dev"),
    # Library edges: the geometry at large indexes.
    ("fast-sum-bound", "geometry", "conversion/geometry.cpp",
     "mag < uint64_t{1} << 39", "mag < uint64_t{1} << 41", "dev"),
    ("fast-sum-exponent", "geometry", "conversion/geometry.cpp",
     "exp <= STEP_EXP + 39", "exp <= STEP_EXP + 40", "dev"),
    ("sum-sticky-dropped", "geometry", "conversion/geometry.cpp",
     "small = (small >> d) | (lost ? 1 : 0);", "small = small >> d;", "dev"),
    ("product-not-rounded", "geometry", "conversion/geometry.cpp",
     "    v = round_off(v, drop) >> drop;", "    v = v >> drop;", "dev"),
    # The portable 128-bit pair, in the build that uses it for the fields
    # and the geometry.
    ("pair-add-carry", "uint128", "conversion/uint128.h",
     "return {a.hi + b.hi + (low < a.lo ? 1u : 0u), low};", "return {a.hi + b.hi, low};", "portable"),
    ("pair-sub-borrow", "uint128", "conversion/uint128.h",
     "return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};",
     "return {a.hi - b.hi - (a.lo <= b.lo ? 1u : 0u), a.lo - b.lo};", "portable"),
    ("pair-shift-left-64", "uint128", "conversion/uint128.h",
     "if (s >= 64) return {a.lo << (s - 64), 0};", "if (s > 64) return {a.lo << (s - 64), 0};", "portable"),
    ("pair-shift-right-cross", "uint128", "conversion/uint128.h",
     "return {a.hi >> s, a.lo >> s | a.hi << (64 - s)};", "return {a.hi >> s, a.lo >> s};", "portable"),
    ("pair-compare-low-only", "uint128", "conversion/uint128.h",
     "return a.hi != b.hi ? a.hi <=> b.hi : a.lo <=> b.lo;", "return a.lo <=> b.lo;", "portable"),
    ("pair-product-mid-carry", "uint128", "conversion/uint128.h",
     "(p10 >> 32) + (mid >> 32), mid << 32", "(p10 >> 32), mid << 32", "portable"),
    ("pair-multiply-cross", "uint128", "conversion/uint128.h",
     "p.hi += a.hi * b.lo + a.lo * b.hi;", "p.hi += a.hi * b.lo;", "portable"),
    ("pair-divide-top-digit", "uint128", "conversion/uint128.h",
     "  for (int i = 0; i < 4; ++i) {\n    const uint64_t cur", "  for (int i = 1; i < 4; ++i) {\n    const uint64_t cur",
     "portable"),
]


def preset_build(name):
    return {"configure": ["cmake", "--preset", name], "build": ["cmake", "--build", "--preset", name],
            "test": ["ctest", "--preset", name], "env": {}}


# The s390x suite is cut to what reads the grid's values (the binary stream
# tests and the end-to-end tables): the rest of it runs the same code as on
# this host, and a whole emulated suite per fault would be slow.
QEMU_S390X = "qemu-s390x -L /usr/s390x-linux-gnu"
BUILDS = {
    "dev": preset_build("dev"),
    "fallback": preset_build("fallback"),
    "portable": preset_build("portable"),
    "s390x": {
        "configure": ["cmake", "-S", ".", "-B", "build/s390x",
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake",
                      "-DCMAKE_BUILD_TYPE=Release", "-DQUELMORN_TESTS=ON"],
        "build": ["cmake", "--build", "build/s390x", "--target", "test_iosubs", "test_end_to_end"],
        "test": ["ctest", "--test-dir", "build/s390x", "--output-on-failure", "-R", r"^(IosubsTest|EndToEnd)\."],
        "env": {"QUELMORN_TOOL_COMMAND": QEMU_S390X},
    },
}


def run(cmd, cwd, log, env=None):
    with open(log, "ab") as f:
        return subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT,
                              env={**os.environ, **(env or {})}).returncode


def failed_tests(log):
    names = []
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"\s*\d+ - (\S+) \((Failed|SEGFAULT|Subprocess aborted|Timeout|Child aborted|Exception)", line)
            if m:
                names.append(m.group(1))
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-j", "--jobs", type=int, default=6)
    ap.add_argument("--only", default="")
    ap.add_argument("--keep", default="", help="scratch directory to use and keep")
    args = ap.parse_args()
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                          check=True).stdout.strip()
    only = set(filter(None, args.only.split(",")))
    faults = [f for f in FAULTS if not only or f[0] in only]

    scratch = args.keep or tempfile.mkdtemp(prefix="mutants-")
    tree = os.path.join(scratch, "tree")
    if not os.path.isdir(tree):
        files = subprocess.run(["git", "ls-files", "-z"], cwd=root, capture_output=True, check=True).stdout
        for name in filter(None, files.decode().split("\0")):
            src = os.path.join(root, name)
            if os.path.isfile(src):
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                shutil.copy2(src, os.path.join(tree, name))
    log = os.path.join(scratch, "log.txt")
    jobs = ["-j", str(args.jobs)]
    for kind in sorted({f[5] for f in faults}):
        b = BUILDS[kind]
        if run(b["configure"], tree, log) != 0 or run(b["build"] + jobs, tree, log) != 0 or \
           run(b["test"] + jobs, tree, log, b["env"]) != 0:
            sys.exit(f"the unchanged tree does not build and pass in the {kind} build: see {log}")

    results = []
    for fid, cls, path, text, replacement, kind in faults:
        b = BUILDS[kind]
        full = os.path.join(tree, path)
        with open(full) as f:
            original = f.read()
        if original.count(text) != 1:
            results.append((fid, cls, path, "stale", []))
            print(f"{fid:30} {cls:12} {path:28} STALE: the text is not there exactly once", flush=True)
            continue
        with open(full, "w") as f:
            f.write(original.replace(text, replacement))
        one = os.path.join(scratch, f"{fid}.log")
        start = time.time()
        try:
            if run(b["build"] + jobs, tree, one) != 0:
                verdict, names = "not built", []
            else:
                code = run(b["test"] + jobs + ["--timeout", "60"], tree, one, b["env"])
                names = failed_tests(one)
                verdict = "caught" if code != 0 else "missed"
        finally:
            with open(full, "w") as f:
                f.write(original)
        results.append((fid, cls, path, verdict, names))
        print(f"{fid:30} {cls:12} {path:28} {verdict.upper():9} {time.time() - start:5.1f} s  {' '.join(names)}",
              flush=True)

    # Put the tree back in its built state for a later run.
    for kind in sorted({f[5] for f in faults}):
        run(BUILDS[kind]["build"] + jobs, tree, log)
    counts = {}
    for r in results:
        counts[r[3]] = counts.get(r[3], 0) + 1
    print("summary: " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())) + f" of {len(results)}")
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
