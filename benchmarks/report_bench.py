#!/usr/bin/python3
"""The cost of kar-bench report and plot by the length of the history: for histories of
10,000, 100,000 and 1,000,000 records (made by make_history.py, at 10 s a record), the time,
the peak memory (of kar-bench and every process it starts, summed, sampled every 10 ms) and the
size of what each writes, beside decode's time on the same file (its text to /dev/null), the
floor: reading the records at all. The targets: at 1,000,000 records a report of at most 2 MB,
a peak at most 50 MB above that at 10,000, and a time at most 3 times decode's.

usage: report_bench.py KAR_BENCH FIELD_MAP [FOLDER]"""
import os
import subprocess
import sys
import tempfile
import time

SIZES = (10000, 100000, 1000000)
PAGE_LIMIT = 2 * 1024 * 1024
MEMORY_ABOVE = 50 * 1024 * 1024
TIME_RATIO = 3.0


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
    total, wanted = 0, {root}
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in wanted and pid not in wanted:
                wanted.add(pid)
                changed = True
    for pid in wanted:
        total += rss.get(pid, 0)
    return total


def measure(command, out=None):
    """(seconds, peak bytes, bytes written to out)"""
    start = time.monotonic()
    with open(os.devnull, "w") as null:
        child = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE)
        peak = 0
        while child.poll() is None:
            peak = max(peak, tree_rss(child.pid))
            time.sleep(0.01)
    seconds = time.monotonic() - start
    if child.returncode != 0:
        raise SystemExit("report_bench: %s failed (%d): %s"
                         % (" ".join(command), child.returncode, child.stderr.read().decode()))
    return seconds, peak, os.path.getsize(out) if out else 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    bench, fields = argv[1], argv[2]
    folder = argv[3] if len(argv) > 3 else tempfile.mkdtemp(prefix="kar-report-bench-")
    os.makedirs(folder, exist_ok=True)
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_history.py")
    rows = []
    for size in SIZES:
        history = os.path.join(folder, "history-%d.bin" % size)
        if not os.path.exists(history):
            subprocess.run(["/usr/bin/python3", maker, history, str(size)], check=True)
        decode = measure([bench, "--fields", fields, "decode", history])
        page = os.path.join(folder, "report-%d.html" % size)
        image = os.path.join(folder, "plot-%d.png" % size)
        report = measure([bench, "--fields", fields, "report", "-o", page, "--overwrite",
                          history], page)
        plot = measure([bench, "--fields", fields, "plot", "-o", image, "--overwrite", history],
                       image)
        rows.append((size, decode, report, plot))

    print("report and plot by the length of the history (10 s a record; peak: the process tree)")
    print("   records  decode (s)   report (s)  x decode  peak (MB)  page (kB)"
          "     plot (s)  x decode  peak (MB)  image (kB)")
    for size, decode, report, plot in rows:
        print("%10d  %10.2f  %11.2f  %8.1f  %9.1f  %9.0f  %11.2f  %8.1f  %9.1f  %10.0f" % (
            size, decode[0], report[0], report[0] / decode[0], report[1] / 2 ** 20,
            report[2] / 1024, plot[0], plot[0] / decode[0], plot[1] / 2 ** 20, plot[2] / 1024))
    first, last = rows[0], rows[-1]
    checks = [
        ("report page at %d records <= 2 MB" % last[0], last[2][2] <= PAGE_LIMIT),
        ("report peak at %d records <= peak at %d + 50 MB" % (last[0], first[0]),
         last[2][1] <= first[2][1] + MEMORY_ABOVE),
        ("plot peak at %d records <= peak at %d + 50 MB" % (last[0], first[0]),
         last[3][1] <= first[3][1] + MEMORY_ABOVE),
        ("report time at %d records <= 3 x decode" % last[0], last[2][0] <= TIME_RATIO * last[1][0]),
        ("plot time at %d records <= 3 x decode" % last[0], last[3][0] <= TIME_RATIO * last[1][0]),
    ]
    for text, met in checks:
        print("  %s: %s" % (text, "met" if met else "NOT MET"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
