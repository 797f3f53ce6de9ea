#!/usr/bin/python3
"""Draws a kar-bench history table: the mapped values over time in panels that show how each
varies, the switches and the alarms set as step strips (a step up: on, or set), as
kar_plotting draws them for the report too. The table is read a row at a time.

usage: kar-plot.py TABLE.csv|- OUT WxH TITLE png|svg

TABLE ("-": stdin) is what kar-bench plot writes: "record", the stamp, the mapped values headed
"name (unit)", "alarms set" (keys separated by blanks) and, where given, "clock": what kar-bench
found odd about the stamp ("back", "gap": the lines break there; "impossible": the record is left
off the axis and named). TITLE names the unit. The image
carries kar-bench's mark (MARK), by which kar-bench tells its own plots. Exit status: 0 drawn,
2 bad arguments, 3 matplotlib missing, 4 the image cannot be written. A SIGINT or SIGTERM ends
it at once: kar-bench, which keeps OUT nameless until it is whole, passes a stop on, and the
system sends SIGTERM when kar-bench ends."""
import csv
import io
import signal
import sys

import kar_plotting
from kar_helper_exits import CANNOT_WRITE, MISSING_MODULE, USAGE

signal.signal(signal.SIGINT, signal.SIG_DFL)

MARK = "kar-bench plot"
MARK_KEY = {"png": "Software", "svg": "Creator"}


def read_table(rows, columns):
    """The timeline of the table's rows."""
    header = next(rows)
    clock_col = len(header) - 1 if header[-1] == "clock" else None
    alarm_col = len(header) - 1 - (clock_col is not None)
    names = []
    for name in header[2:alarm_col]:
        unit = name[name.rfind("(") + 1:-1] if name.endswith(")") else ""
        names.append((name, unit))
    timeline = kar_plotting.Timeline(columns)
    for row in rows:
        clock = row[clock_col] if clock_col is not None else ""
        if clock == "impossible":
            timeline.leave_off(row[1])
            continue
        t = kar_plotting.seconds_of(row[1])
        if t is None:  # a record without a stamp: placed by its number
            t = float(row[0])
        timeline.record(t, broken=clock in ("back", "gap"))
        for (name, unit), text in zip(names, row[2:alarm_col]):
            timeline.value(name, unit, t, float(text))
        timeline.alarms_set(t, set(row[alarm_col].split()))
    return timeline


def main(argv):
    if len(argv) != 6 or "x" not in argv[3] or argv[5] not in MARK_KEY:
        print(__doc__, file=sys.stderr)
        return USAGE
    table, out, size, title, image_format = argv[1:6]
    width, height = (int(n) for n in size.split("x", 1))
    try:
        import matplotlib
        matplotlib.use("Agg")
        matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text in an SVG
        import matplotlib.pyplot  # noqa: F401
    except ImportError:
        return MISSING_MODULE
    if table == "-":
        timeline = read_table(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8",
                                                          newline="")), width)
    else:
        with open(table, newline="", encoding="utf-8") as f:
            timeline = read_table(csv.reader(f), width)
    kar_plotting.take_stops()
    fig = kar_plotting.draw(timeline, width, height, title)
    if fig is None:
        print("kar-plot: the table holds no record", file=sys.stderr)
        return USAGE
    try:
        fig.savefig(out, dpi=kar_plotting.DPI, format=image_format,
                    metadata={MARK_KEY[image_format]: MARK})
    except OSError as error:
        print("kar-plot: %s" % error, file=sys.stderr)
        return CANNOT_WRITE
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
