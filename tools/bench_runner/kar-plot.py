#!/usr/bin/python3
"""Draws a kar-bench history table: the mapped values over time, one panel per unit, and the
alarms that are set as marks in a panel of their own.

usage: kar-plot.py TABLE.csv OUT.png|OUT.svg WxH

TABLE is what kar-bench plot writes: "record", the stamp, the mapped values headed
"name (unit)", and "alarms set" (keys separated by blanks). Exit status: 0 drawn, 2 bad
arguments, 3 matplotlib missing, 4 the image cannot be written."""
import csv
import datetime
import sys

DPI = 100


def main(argv):
    if len(argv) != 4 or "x" not in argv[3]:
        print(__doc__, file=sys.stderr)
        return 2
    table, out, size = argv[1], argv[2], argv[3]
    width, height = (int(n) for n in size.split("x", 1))
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return 3

    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    stamp_col, alarm_col = 1, len(header) - 1
    value_cols = list(range(2, alarm_col))

    def when(row):
        try:
            return datetime.datetime.strptime(row[stamp_col], "%Y-%m-%d %H:%M:%S")
        except ValueError:  # a record without a stamp: placed by its number
            return datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(row[0]))

    times = [when(row) for row in rows]
    units = {}
    for col in value_cols:
        name = header[col]
        unit = name[name.rfind("(") + 1:-1] if name.endswith(")") else ""
        units.setdefault(unit, []).append(col)
    alarm_keys = sorted({key for row in rows for key in row[alarm_col].split()})

    panels = len(units) + (1 if alarm_keys else 0)
    fig = plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = fig.subplots(max(panels, 1), 1, sharex=True, squeeze=False)[:, 0]
    for ax, (unit, cols) in zip(axes, units.items()):
        for col in cols:
            ax.plot(times, [float(row[col]) for row in rows], marker=".", label=header[col])
        ax.set_ylabel(unit or "value")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left", fontsize="small")
    if alarm_keys:
        ax = axes[len(units)]
        for i, key in enumerate(alarm_keys):
            marks = [t for t, row in zip(times, rows) if key in row[alarm_col].split()]
            ax.plot(marks, [i] * len(marks), linestyle="none", marker="|", markersize=12,
                    color="tab:red")
        ax.set_yticks(range(len(alarm_keys)))
        ax.set_yticklabels(alarm_keys, fontsize="small")
        ax.set_ylim(-0.5, len(alarm_keys) - 0.5)
        ax.set_ylabel("alarms set")
    axes[0].set_title("kar-bench history: %d records" % len(rows))
    fig.autofmt_xdate()
    try:
        fig.savefig(out, dpi=DPI)
    except OSError as error:
        print("kar-plot: %s" % error, file=sys.stderr)
        return 4
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
