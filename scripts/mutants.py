#!/usr/bin/env python3
"""Puts small faults into the production code one at a time and runs the
suite on each, to show that the tests notice them.

Works on a scratch copy of the working tree (never on the tree itself), with
its own release build (and, for the faults in the strtod path, the fallback
build). Each fault is one exact text replacement that must match once; the
file is put back before the next. Prints one line per fault: caught (with the
failing tests), missed, or not built, and a summary at the end.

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

# (id, class, file, text, replacement, build) -- build is "dev" or "fallback".
FAULTS = [
    # The buffer's offset: the room test, the in-place fit, the piece kind.
    ("fit-plus-one", "offset", "conversion/text_file.cpp",
     "size_t fit = (channel::BUFFER_SIZE - ch.used) / data_line::LINE_WIDTH;",
     "size_t fit = (channel::BUFFER_SIZE - ch.used + 1) / data_line::LINE_WIDTH;", "dev"),
    ("room-strict", "offset", "console/out_channel.h",
     "return BUFFER_SIZE - c.used >= len;", "return BUFFER_SIZE - c.used > len;", "dev"),
    ("room-minus-one", "offset", "console/out_channel.h",
     "return BUFFER_SIZE - c.used >= len;", "return BUFFER_SIZE - c.used >= len + 1;", "dev"),
    ("line-end-as-text", "offset", "conversion/text_file.cpp",
     "data_line::LINE_END_WIDTH, channel::PIECE_LINE_END);", "data_line::LINE_END_WIDTH, channel::PIECE_TEXT);", "dev"),
    ("piece-blank-dropped", "offset", "conversion/text_file.cpp",
     "  channel::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n  channel::put_literal(ch, \" \");\n",
     "  channel::put(ch, line + data_line::X_AT, data_line::X_WIDTH);\n", "dev"),
    ("fit-zero-when-one", "offset", "conversion/text_file.cpp",
     "    if (fit == 0) {", "    if (fit <= 1) {", "dev"),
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
     "{platform::STDOUT, channel::KEEP_REFUSED, 0, {}}", "{platform::STDOUT, channel::DROP_REFUSED, 0, {}}", "dev"),
    ("file-keeps-refused", "partial", "console/out_channel.cpp",
     "  if (c.rule == DROP_REFUSED) c.used = 0;\n", "", "dev"),
    # Closed standard descriptors.
    ("file-on-stderr", "descriptors", "conversion/text_file.cpp",
     "if (fd <= platform::STDERR) {", "if (fd < platform::STDERR) {", "dev"),
    ("move-to-two", "descriptors", "platform/posix.cpp",
     "F_DUPFD_CLOEXEC, STDERR + 1)", "F_DUPFD_CLOEXEC, STDERR)", "dev"),
    ("move-leaves-original", "descriptors", "platform/posix.cpp",
     "  if (moved < 0) return -1;\n  ::close(fd);\n", "  if (moved < 0) return -1;\n", "dev"),
    # Memory.
    ("grid-buffer-unchecked", "memory", "conversion/run.cpp",
     "    if (z == nullptr) stop::out_of_memory();\n", "", "dev"),
    ("answer-growth-unchecked", "memory", "console/reader.cpp",
     "    if (grown == nullptr) stop::out_of_memory();\n", "", "dev"),
    ("node-limit-off-by-one", "memory", "conversion/run.cpp",
     "if (g.npts > INT32_MAX) {", "if (g.npts >= INT32_MAX) {", "dev"),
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
    # The reader's corners.
    ("count-after-sign", "reader", "console/reader.cpp",
     "bool count_possible = is_digit(c);", "bool count_possible = true;", "dev"),
    ("text-count-after-sign", "reader", "console/reader.cpp",
     "  int quote = 0;\n  if (is_digit(c)) {", "  int quote = 0;\n  if (is_digit(c) || is_sign(c)) {", "dev"),
    ("cr-not-a-line-end", "reader", "console/reader.cpp",
     "      case '\\n':\n      case '\\r':\n        continue;", "      case '\\n':\n        continue;", "dev"),
    ("comma-line-cr", "reader", "console/reader.cpp",
     "if (c == '\\n' || c == '\\r') continue;", "if (c == '\\n') continue;", "dev"),
    ("zero-loses-sign", "reader", "console/reader.cpp",
     "return *text == '-' ? -0.0f : 0.0f;", "return 0.0f;", "dev"),
    ("strtod-terminator-counted", "reader", "console/reader.cpp",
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
]


def run(cmd, cwd, log):
    with open(log, "ab") as f:
        return subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT).returncode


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
    for preset in sorted({f[5] for f in faults}):
        if run(["cmake", "--preset", preset], tree, log) != 0 or \
           run(["cmake", "--build", "--preset", preset, "-j", str(args.jobs)], tree, log) != 0 or \
           run(["ctest", "--preset", preset, "-j", str(args.jobs)], tree, log) != 0:
            sys.exit(f"the unchanged tree does not build and pass with preset {preset}: see {log}")

    results = []
    for fid, cls, path, text, replacement, preset in faults:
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
            if run(["cmake", "--build", "--preset", preset, "-j", str(args.jobs)], tree, one) != 0:
                verdict, names = "not built", []
            else:
                code = run(["ctest", "--preset", preset, "-j", str(args.jobs), "--timeout", "60"], tree, one)
                names = failed_tests(one)
                verdict = "caught" if code != 0 else "missed"
        finally:
            with open(full, "w") as f:
                f.write(original)
        results.append((fid, cls, path, verdict, names))
        print(f"{fid:30} {cls:12} {path:28} {verdict.upper():9} {time.time() - start:5.1f} s  {' '.join(names)}",
              flush=True)

    # Put the tree back in its built state for a later run.
    for preset in sorted({f[5] for f in faults}):
        run(["cmake", "--build", "--preset", preset, "-j", str(args.jobs)], tree, log)
    counts = {}
    for r in results:
        counts[r[3]] = counts.get(r[3], 0) + 1
    print("summary: " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())) + f" of {len(results)}")
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
