#!/usr/bin/python3
"""The layers of the tree, kept by its includes and its CMake links: each folder's files may
include the folders its row names and no others, and the targets its CMakeLists.txt links may
only be built from those folders. Fails, naming the file, the line and the include or the link,
when one does.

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
# What the tools take of the plug-in and of the host's interface.
PLUGIN_TABLES = ("device/kar_codes.h", "device/kar_record.h", "alarm/alarm_rules.h",
                 "control/control_request.h", "control/signal_id_tables.h")
HOST_INTERFACE = tuple("host/" + name for name in (
    "b_mode_setting.h", "leading_int.h", "pmbus_protocol.h", "provider.h", "smdsp_device.h",
    "vdevice_interface.h"))
KAR_BENCH = "tools/kar_bench/"
# kar-bench's rooms, the lowest first: each sees itself and the rooms its row names, all of them
# before it, so that no room sees one beside it or after it. The command line needs nothing of
# the session, and does not see it; the live view, on the views, sees neither the files nor the
# session, and the session does not see it.
ROOMS_BELOW = {
    "ground/": (),
    "rounds/": ("ground/",),
    "files/": ("ground/", "rounds/"),
    "views/": ("ground/", "rounds/"),
    "live/": ("ground/", "rounds/", "views/"),
    "session/": ("ground/", "rounds/", "files/", "views/"),
    "cli/": ("ground/", "rounds/", "files/", "views/"),
    "commands/": ("ground/", "rounds/", "files/", "views/", "live/", "session/", "cli/"),
}


def rooms(room):
    """The folders of kar-bench that the files of room may include: its own and those below."""
    return tuple(KAR_BENCH + r for r in ROOMS_BELOW[room] + (room,))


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
    "tools/kar_sim/": LINE + COMMON + ("tools/kar_sim/",),
    # kar-bench's rooms (ROOMS_BELOW). The shared words see no room; the files and the views see
    # neither each other nor the session; the command line sees neither the session nor the
    # commands, which see every room. Of the plug-in the rooms see the headers of its codes, its record and its
    # tables; of the host its interface but the device template, which only the session's
    # adapter names.
    KAR_BENCH: COMMON + PLUGIN_TABLES + ("standin_host/",) + rooms("commands/"),
    KAR_BENCH + "ground/": COMMON + PLUGIN_TABLES + HOST_INTERFACE
                           + ("standin_host/host_log.h",) + rooms("ground/"),
    KAR_BENCH + "rounds/": COMMON + ("standin_host/host_log.h", "device/kar_codes.h")
                           + rooms("rounds/"),
    KAR_BENCH + "files/": COMMON + PLUGIN_TABLES + rooms("files/"),
    KAR_BENCH + "views/": COMMON + PLUGIN_TABLES + ("standin_host/host_log.h",)
                          + rooms("views/"),
    # the live view: what a run shows, gathered from its events, and served; not the session
    KAR_BENCH + "live/": COMMON + PLUGIN_TABLES + ("standin_host/host_log.h",) + rooms("live/"),
    KAR_BENCH + "session/": STANDIN + COMMON + PLUGIN_TABLES + rooms("session/"),
    KAR_BENCH + "cli/": COMMON + PLUGIN_TABLES + HOST_INTERFACE
                        + ("yd1363_line/tty.h", "yd1363_line/wire_time.h")
                        + rooms("cli/"),
    KAR_BENCH + "commands/": COMMON + PLUGIN_TABLES + HOST_INTERFACE + LINE + ("standin_host/",)
                             + rooms("commands/"),
    KAR_BENCH + "helpers/": (),
    "fuzz/": PLUGIN + STANDIN + ("fuzz/", "tests/support/"),
    "fuzz/json_oracle.": ("fuzz/",),
    "fuzz/frame_model.h": ("fuzz/",),
    "benchmarks/": PLUGIN + STANDIN + ("benchmarks/", "tests/support/"),
    "tests/": EVERYTHING,
    "tests/support/alarm_table.h": (),
    "tests/support/unit_reply.": STANDIN + ("tests/support/unit_reply.",),
    # kar-bench's output is checked against its table of events, nothing else of it
    "tests/e2e/": COMMON + ("tests/e2e/", "tools/kar_bench/views/events."),
    "tests/reliability/": COMMON + ("tests/e2e/", "tests/reliability/"),
}

SOURCE = re.compile(r".*\.(h|hpp|c|cc|cpp|inc)$")
CMAKE_FILE = "CMakeLists.txt"
COMMAND = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")
VARIABLE = re.compile(r"\$\{([A-Za-z0-9_]+)\}")
TARGET_OF = re.compile(r"\$<TARGET_(?:OBJECTS|FILE):([^>]+)>")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}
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


def cmake_files(root):
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED)
        if CMAKE_FILE in files:
            yield os.path.relpath(os.path.join(folder, CMAKE_FILE), root).replace(os.sep, "/")


def commands(text):
    """(name, arguments, line) of each command of a CMake file, its comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in COMMAND.finditer(text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        line = text.count("\n", 0, match.start()) + 1
        yield match.group(1).lower(), text[match.end():end - 1].split(), line


def expand(words, variables):
    """words with each ${VARIABLE} of a known value replaced by its words."""
    out = []
    for word in words:
        whole = VARIABLE.fullmatch(word)
        out.extend(expand(variables[whole.group(1)], variables)
                   if whole and whole.group(1) in variables else [word])
    return out


def read_cmake(root):
    """The calls of each CMake file, the targets' folders and the links as (file, line, target,
    linked)."""
    parsed = []
    for path in cmake_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as stream:
            parsed.append((path, list(commands(stream.read()))))
    variables = {}
    for _, calls in parsed:  # the lists the tree names once (set) or walks (foreach)
        for name, args, _ in calls:
            if name in ("set", "foreach") and args:
                variables.setdefault(args[0], args[1:])
    sources, links = {}, []
    for path, calls in parsed:
        folder = os.path.dirname(path)
        for name, args, line in calls:
            if not args or name not in ("add_library", "add_executable", "target_sources",
                                        "target_link_libraries"):
                continue
            targets, rest = expand(args[:1], variables), expand(args[1:], variables)
            for target in targets:
                if name == "target_link_libraries":
                    for word in rest:
                        objects = TARGET_OF.search(word)
                        links.append((path, line, target, objects.group(1) if objects else word))
                    continue
                files = sources.setdefault(target, [folder + "/"])
                for word in rest:
                    objects = TARGET_OF.search(word)
                    if objects:
                        files.append(("target", objects.group(1)))
                    elif SOURCE.match(word) and "$" not in word:
                        files.append(os.path.dirname(os.path.join(folder, word)) + "/")
    return sources, links


def target_folders(sources, target, seen=()):
    """The folders target is built from: those of its sources, and its own if it names none."""
    own, *built_from = sources[target]
    folders = set()
    for entry in built_from:
        if not isinstance(entry, tuple):
            folders.add(entry)
        elif entry[1] in sources and entry[1] not in seen:
            folders |= target_folders(sources, entry[1], seen + (target,))
    return {f.lstrip("/") for f in folders or {own}}


def wrong_links(root):
    """Lines that say what is wrong, one per link to a target of the tree that its file's row
    forbids (a file of no row may link no target of the tree)."""
    sources, links = read_cmake(root)
    found = []
    for path, line, target, linked in links:
        if linked in LINK_KEYWORDS or linked not in sources:
            continue
        key = rule_of(path)
        allowed = MAY_INCLUDE[key] if key else ()
        # A row that names headers of a folder may link the folder's target.
        outside = sorted(f for f in target_folders(sources, linked)
                         if not f.startswith(allowed) and not any(a.startswith(f) for a in allowed))
        if outside:
            may = ", ".join(allowed) or "nothing of the tree"
            found.append(f"{path}:{line}: {target} links {linked} (of {', '.join(outside)}), "
                         f"but {key or 'a folder of no row'} may include {may}")
    return found


# A folder of the tools holds this many modules at most (a .cpp and its .h are one), so that
# its name still says what it holds.
MOST_MODULES = 15


def crowded(root):
    """Lines that say which folders of the tools hold more modules than MOST_MODULES."""
    modules = {}
    for path in sources(root):
        if path.startswith("tools/"):
            folder, name = os.path.split(path)
            modules.setdefault(folder, set()).add(os.path.splitext(name)[0])
    return [f"{folder}/: {len(names)} modules, more than {MOST_MODULES}; make it rooms"
            for folder, names in sorted(modules.items()) if len(names) > MOST_MODULES]


def wrong_way(root):
    """Lines that say what is wrong, one per file of no rule, per include out of its layer and
    per link out of it, and one per crowded folder of the tools."""
    found = crowded(root) + wrong_links(root)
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
        print(f"include_layers: {len(found)} include(s) or link(s) against the layers",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
