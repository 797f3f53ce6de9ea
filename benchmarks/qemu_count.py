#!/usr/bin/python3
"""Counts the target instructions a program executes between two marks, under qemu-user.

    qemu_count.py [--divide N] -- QEMU [QEMU OPTIONS] PROGRAM [ARGS]

qemu runs the program with `-d in_asm,exec,nochain`: it logs every block of guest code it
translates (one line per guest instruction) and, with chaining off, every execution of a block
(its start address and the symbol of the main program there). A block always runs from its first
instruction to its last, so the count is the sum, over the executed blocks, of the instructions
of each. Counting starts after the block of `kar_count_begin` and stops at `kar_count_end`
(benchmarks/count_marks.h). Prints the count divided by N (default 1), rounded.
"""
import os
import re
import subprocess
import sys
import tempfile

BEGIN, END = "kar_count_begin", "kar_count_end"
INSN = re.compile(r"^0x([0-9a-f]+):\s")
TRACE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/[0-9a-f]+/[0-9a-f]+\] ?(.*)$")


def count(log):
    sizes = {}  # block start -> instructions
    block, start = None, None
    counting, total, begun, ended = False, 0, False, False
    for line in log:
        if line.startswith("IN:"):
            block, start = 0, None
            continue
        if block is not None:
            m = INSN.match(line)
            if m:
                if start is None:
                    start = int(m.group(1), 16)
                block += 1
                continue
            if start is not None:
                if sizes.setdefault(start, block) != block:
                    sys.exit("qemu_count: block at 0x%x translated with %d and %d instructions"
                             % (start, sizes[start], block))
            block = None
        m = TRACE.match(line)
        if not m:
            continue
        pc, symbol = int(m.group(1), 16), m.group(2).strip()
        if symbol == END and counting:
            counting, ended = False, True
            break
        if counting:
            total += sizes[pc]
        if symbol == BEGIN and not begun:
            counting = begun = True
    if not (begun and ended):
        sys.exit("qemu_count: the marks %s and %s were not both reached" % (BEGIN, END))
    return total


def main(argv):
    divide = 1
    if argv[:1] == ["--divide"]:
        divide, argv = int(argv[1]), argv[2:]
    if argv[:1] != ["--"] or len(argv) < 3:
        sys.exit(__doc__)
    qemu, rest = argv[1], argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        log_path = os.path.join(scratch, "qemu.log")
        run = subprocess.run([qemu, "-d", "in_asm,exec,nochain", "-D", log_path] + rest,
                             stdout=subprocess.DEVNULL)
        if run.returncode != 0:
            sys.exit("qemu_count: %s exited with %d" % (" ".join(rest), run.returncode))
        with open(log_path, errors="replace") as log:
            total = count(log)
    print(round(total / divide))


if __name__ == "__main__":
    main(sys.argv[1:])
