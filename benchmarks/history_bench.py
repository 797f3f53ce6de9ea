#!/usr/bin/python3
"""The history tools beside their floor, in one run: for a history of 1,000,000 records (made by
make_history.py, 10 s a record, a day's pause after each tenth), decode's views (text, --brief,
--csv, --json; output to /dev/null), report and plot, each timed beside decode_floor (the same
workload as decode's text, printed by plain C) as a ratio, with its peak memory (of the process
and every process it starts, summed, sampled every 10 ms); and at 10,000 records the same peaks,
to show that memory stays flat. The targets: decode's text, --brief, --csv, report and plot
<= 1.0 x the floor, --json <= 2.0 x; at 1,000,000 records a page of at most 2 MB and peaks at
most 50 MB above those at 10,000. Given a reference kar-bench (KAR_REFERENCE_BENCH, e.g. the
build of the commit a change starts from), the pages and images of both sizes are compared with
its own (same_documents.py).

usage: history_bench.py KAR_BENCH DECODE_FLOOR FIELD_MAP [FOLDER]"""
import os
import subprocess
import sys
import tempfile
import time

SIZES = (10000, 1000000)
PAGE_LIMIT = 2 * 1024 * 1024
MEMORY_ABOVE = 50 * 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


def tree_rss(root):
    """The resident bytes of root and its descendants."""
    parents, rss = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(name)] = int(fields[1])
            rss[int(name)] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE")
        except (OSError, IndexError, ValueError):
            continue
    wanted = {root}
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in wanted and pid not in wanted:
                wanted.add(pid)
                changed = True
    return sum(rss.get(pid, 0) for pid in wanted)


def measure(command):
    """(seconds, peak bytes) of command, its output to /dev/null."""
    start = time.monotonic()
    with open(os.devnull, "w") as null:
        child = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE)
        peak = 0
        while child.poll() is None:
            peak = max(peak, tree_rss(child.pid))
            time.sleep(0.01)
    seconds = time.monotonic() - start
    if child.returncode != 0:
        raise SystemExit("history_bench: %s failed (%d): %s"
                         % (" ".join(command), child.returncode, child.stderr.read().decode()))
    return seconds, peak


def runs(bench, fields, history, folder, tag):
    """The name and command line of each measured run."""
    page = os.path.join(folder, "report-%s.html" % tag)
    return [
        ("decode (text)", [bench, "--fields", fields, "decode", history]),
        ("decode --brief", [bench, "--fields", fields, "decode", "--brief", history]),
        ("decode --csv", [bench, "--fields", fields, "decode", "--csv", history]),
        ("decode --json", [bench, "--fields", fields, "decode", "--json", history]),
        ("report", [bench, "--fields", fields, "report", "-o", page, "--overwrite", history]),
        ("plot (PNG)", [bench, "--fields", fields, "plot", history, "-o",
                        os.path.join(folder, "plot-%s.png" % tag), "--overwrite"]),
        ("plot (SVG)", [bench, "--fields", fields, "plot", history, "-o",
                        os.path.join(folder, "plot-%s.svg" % tag), "--overwrite"]),
    ]


def same_documents(reference, fields, history, folder, tag):
    """The page and images made by this kar-bench and the reference: the names that differ."""
    made = os.path.join(folder, "reference")
    os.makedirs(made, exist_ok=True)
    differ = []
    for (name, mine), (_, theirs) in zip(runs("", fields, history, folder, tag)[4:],
                                         runs(reference, fields, history, made, tag)[4:]):
        measure(theirs)
        a, b = mine[mine.index("-o") + 1], theirs[theirs.index("-o") + 1]
        if subprocess.run(["/usr/bin/python3", os.path.join(HERE, "same_documents.py"), a,
                           b]).returncode != 0:
            differ.append(name)
    return differ


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    bench, floor, fields = argv[1:4]
    folder = argv[4] if len(argv) > 4 else tempfile.mkdtemp(prefix="kar-history-bench-")
    os.makedirs(folder, exist_ok=True)
    peaks, figures = {}, []
    for size in SIZES:
        history = os.path.join(folder, "history-%d.bin" % size)
        if not os.path.exists(history):
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_history.py"), history,
                            str(size)], check=True)
        floor_s, floor_peak = measure([floor, history])
        for name, command in runs(bench, fields, history, folder, str(size)):
            seconds, peak = measure(command)
            peaks[name, size] = peak
            if size == SIZES[-1]:
                figures.append((name, seconds, seconds / floor_s, peak))
    big = SIZES[-1]
    print("the history tools at %d records beside the floor (decode_floor %.2f s, peak %.1f MB)"
          % (big, floor_s, floor_peak / 2 ** 20))
    print("  %-16s %9s %9s %10s %14s" % ("", "time (s)", "x floor", "peak (MB)",
                                          "at %d (MB)" % SIZES[0]))
    for name, seconds, ratio, peak in figures:
        print("  %-16s %9.2f %9.2f %10.1f %14.1f" % (name, seconds, ratio, peak / 2 ** 20,
                                                      peaks[name, SIZES[0]] / 2 ** 20))
    ratios = dict((name, ratio) for name, _, ratio, _ in figures)
    page = os.path.getsize(os.path.join(folder, "report-%d.html" % big))
    checks = [("%s <= %.1f x the floor" % (name, 2.0 if "json" in name else 1.0),
               ratio <= (2.0 if "json" in name else 1.0)) for name, ratio in ratios.items()]
    checks.append(("report page at %d records <= 2 MB (%d kB)" % (big, page // 1024),
                   page <= PAGE_LIMIT))
    checks += [("%s peak at %d <= peak at %d + 50 MB" % (name, big, SIZES[0]),
                peaks[name, big] <= peaks[name, SIZES[0]] + MEMORY_ABOVE) for name in ratios]
    reference = os.environ.get("KAR_REFERENCE_BENCH")
    if reference:
        for size in SIZES:
            history = os.path.join(folder, "history-%d.bin" % size)
            differ = same_documents(reference, fields, history, folder, str(size))
            checks.append(("page and images at %d records as %s's" % (size, reference),
                           not differ))
    for text, met in checks:
        print("  %s: %s" % (text, "met" if met else "NOT MET"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
