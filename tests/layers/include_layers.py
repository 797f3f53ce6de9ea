#!/usr/bin/python3
"""The layers of the tree, kept by its includes: each folder's files may include the folders its
row names and no others. Fails, naming the file, the line and the include, when one does.

  include_layers.py [ROOT]     (ROOT: the source tree, default the one this file is in)

The host's declarations stand alone; the plug-in builds on them; the YD/T 1363.3 line stands
alone too, and the stand-in host and the unit simulator build on it; the tools and the tests are
on top. The unit simulator and the independent oracles (the fuzz targets' own readings, the
tests' expected tables) include nothing of the plug-in, so that they cannot agree with a fault of
the code they check.
"""
import os
import re
import sys

HOST = ("host/",)
PLUGIN = HOST + ("plugin/", "device/", "alarm/", "control/")
LINE = ("yd1363_line/",)
STANDIN = HOST + LINE + ("standin_host/",)
COMMON = ("tools/common/",)
EVERYTHING = PLUGIN + STANDIN + COMMON + ("tools/", "tests/", "fuzz/", "benchmarks/")

# A folder (or the start of a file's path) -> what its files may include. The longest match of a
# file's path wins; a file that matches none is an error, so that a new folder takes its place
# here.
MAY_INCLUDE = {
    "host/": HOST,
    "plugin/": PLUGIN,
    "device/": PLUGIN,
    "alarm/": PLUGIN,
    "control/": PLUGIN,
    "yd1363_line/": LINE,
    "standin_host/": STANDIN,
    "tools/common/": LINE + COMMON,
    "tools/simulator/": LINE + COMMON + ("tools/simulator/",),
    "tools/bench_runner/": STANDIN + ("device/", "alarm/", "control/") + COMMON
                           + ("tools/bench_runner/",),
    "fuzz/": PLUGIN + STANDIN + ("fuzz/", "tests/support/"),
    "fuzz/json_oracle.": ("fuzz/",),
    "fuzz/frame_model.h": ("fuzz/",),
    "benchmarks/": PLUGIN + STANDIN + ("benchmarks/", "tests/support/"),
    "tests/": EVERYTHING,
    "tests/support/alarm_table.h": (),
    "tests/support/unit_reply.": STANDIN + ("tests/support/unit_reply.",),
    # kar-bench's output is checked against its table of events, nothing else of it
    "tests/e2e/": COMMON + ("tests/e2e/", "tools/bench_runner/events."),
    "tests/reliability/": COMMON + ("tests/e2e/", "tests/reliability/"),
}

SOURCE = re.compile(r".*\.(h|hpp|c|cc|cpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED = {".git", "build", ".cache"}


def rule_of(path):
    """The key of MAY_INCLUDE that governs path, or None."""
    matches = [key for key in MAY_INCLUDE if path.startswith(key)]
    return max(matches, key=len) if matches else None


def sources(root):
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED)
        for name in sorted(files):
            if SOURCE.match(name):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def wrong_way(root):
    """Lines that say what is wrong, one per file of no rule and per include out of its layer."""
    found = []
    for path in sources(root):
        key = rule_of(path)
        if key is None:
            found.append(f"{path}: no row of include_layers.py says what this folder may include")
            continue
        allowed = MAY_INCLUDE[key]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as stream:
            for number, line in enumerate(stream, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                if "/" not in included:  # beside the file itself
                    included = os.path.dirname(path) + "/" + included
                if not included.startswith(allowed):
                    may = ", ".join(allowed) or "nothing of the tree"
                    found.append(f"{path}:{number}: includes {match.group(1)}, but {key} may "
                                 f"include {may}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))))
    found = wrong_way(root)
    for line in found:
        print(line)
    if found:
        print(f"include_layers: {len(found)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
