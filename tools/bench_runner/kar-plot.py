#!/usr/bin/python3
"""Draws a kar-bench history table: the mapped values over time in panels that show how each
varies, the switches as step strips (a step up: on), and the alarms that are set as marks.

usage: kar-plot.py TABLE.csv OUT WxH TITLE png|svg

TABLE is what kar-bench plot writes: "record", the stamp, the mapped values headed
"name (unit)", and "alarms set" (keys separated by blanks). TITLE names the unit. The image
carries kar-bench's mark (MARK), by which kar-bench tells its own plots. Exit status: 0 drawn,
2 bad arguments, 3 matplotlib missing, 4 the image cannot be written. A SIGINT or SIGTERM ends
it at once: kar-bench, which keeps OUT nameless until it is whole, passes a stop on, and the
system sends SIGTERM when kar-bench ends."""
import csv
import datetime
import math
import signal
import statistics
import sys

signal.signal(signal.SIGINT, signal.SIG_DFL)

DPI = 100
# A series with more points than this is drawn as a bare line: markers would merge into bands.
MOST_MARKED_POINTS = 60
# A panel is no taller than this many times the spread of the least varying series in it, so
# that every series in it shows its own variation.
MOST_SPAN_PER_SPREAD = 8
# A pause between two records longer than this many typical intervals (and than GAP_S) is a gap:
# the lines are broken there, not drawn across it.
GAP_INTERVALS = 3
GAP_S = 2.0
LEGEND_SPACE = 0.70  # the panels take this much of the width; the legends stand to the right
MARK = "kar-bench plot"
MARK_KEY = {"png": "Software", "svg": "Creator"}


def when(row):
    try:
        return datetime.datetime.strptime(row[1], "%Y-%m-%d %H:%M:%S")
    except ValueError:  # a record without a stamp: placed by its number
        return datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(row[0]))


def gap_after(times):
    """The indexes i after which a gap opens (between times[i] and times[i + 1])."""
    steps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
    if not steps:
        return set()
    typical = statistics.median(steps)
    limit = max(GAP_INTERVALS * typical, GAP_S)
    return {i for i, step in enumerate(steps) if step > limit}


def broken(times, values, gaps):
    """times and values with a blank point in each gap, where the line is left open (at the
    gap's first moment, so that a step is not held into it)."""
    xs, ys = [], []
    for i, (t, v) in enumerate(zip(times, values)):
        xs.append(t)
        ys.append(v)
        if i in gaps:
            xs.append(t)
            ys.append(math.nan)
    return xs, ys


def spread(values):
    return max(values) - min(values)


def panels_of(series):
    """Groups (name, values) of one unit into panels: in order of their level, a series joins
    the panel before while the panel's span stays within MOST_SPAN_PER_SPREAD of the spread of
    each varying series in it."""
    panels = []
    for name, values in sorted(series, key=lambda s: statistics.median(s[1])):
        if panels:
            joined = panels[-1] + [(name, values)]
            low = min(min(v) for _, v in joined)
            high = max(max(v) for _, v in joined)
            spreads = [spread(v) for _, v in joined if spread(v) > 0]
            if not spreads or high - low <= MOST_SPAN_PER_SPREAD * min(spreads):
                panels[-1] = joined
                continue
        panels.append([(name, values)])
    return panels


def main(argv):
    if len(argv) != 6 or "x" not in argv[3] or argv[5] not in MARK_KEY:
        print(__doc__, file=sys.stderr)
        return 2
    table, out, size, title, image_format = argv[1:6]
    width, height = (int(n) for n in size.split("x", 1))
    try:
        import matplotlib
        matplotlib.use("Agg")
        matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text in an SVG
        import matplotlib.pyplot as plt
    except ImportError:
        return 3

    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    alarm_col = len(header) - 1
    times = [when(row) for row in rows]
    gaps = gap_after(times)
    marker = "." if len(rows) <= MOST_MARKED_POINTS else None

    by_unit, switches = {}, []
    for col in range(2, alarm_col):
        name = header[col]
        values = [float(row[col]) for row in rows]
        unit = name[name.rfind("(") + 1:-1] if name.endswith(")") else ""
        if not unit and set(values) <= {0.0, 1.0}:
            switches.append((name, values))
        else:
            by_unit.setdefault(unit, []).append((name, values))
    panels = [(unit, p) for unit, series in by_unit.items() for p in panels_of(series)]
    alarm_keys = sorted({key for row in rows for key in row[alarm_col].split()})

    strips = [s for s in (switches, alarm_keys) if s]
    ratios = [3] * len(panels) + [0.6 + 0.4 * len(s) for s in strips]
    fig = plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = fig.subplots(max(len(ratios), 1), 1, sharex=True, squeeze=False,
                        gridspec_kw={"height_ratios": ratios or [1]})[:, 0]
    fig.subplots_adjust(left=0.08, right=LEGEND_SPACE, top=0.92, bottom=0.1, hspace=0.25)
    drawn = 0
    for i, (ax, (unit, series)) in enumerate(zip(axes, panels)):
        ax.set_gid("panel-%d" % i)
        for name, values in series:
            xs, ys = broken(times, values, gaps)
            (line,) = ax.plot(xs, ys, marker=marker, label=name)
            line.set_gid("series-%d" % drawn)
            drawn += 1
        ax.set_ylabel(unit or "value")
        ax.grid(True, alpha=0.3)
        legend = ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0,
                           fontsize="small")
        legend.set_gid("legend-%d" % i)
    at = len(panels)
    if switches:
        ax = axes[at]
        ax.set_gid("switches")
        for i, (name, values) in enumerate(switches):
            xs, ys = broken(times, [i + 0.7 * v for v in values], gaps)
            ax.plot(xs, ys, drawstyle="steps-post", color="tab:blue")
        ax.set_yticks([i + 0.35 for i in range(len(switches))])
        ax.set_yticklabels([name for name, _ in switches], fontsize="small")
        ax.yaxis.tick_right()  # the names stand where the legends do
        ax.set_ylim(-0.2, len(switches))
        at += 1
    if alarm_keys:
        ax = axes[at]
        ax.set_gid("alarms")
        for i, key in enumerate(alarm_keys):
            marks = [t for t, row in zip(times, rows) if key in row[alarm_col].split()]
            ax.plot(marks, [i] * len(marks), linestyle="none", marker="|", markersize=12,
                    color="tab:red")
        ax.set_yticks(range(len(alarm_keys)))
        ax.set_yticklabels(alarm_keys, fontsize="small")
        ax.yaxis.tick_right()
        ax.set_ylim(-0.5, len(alarm_keys) - 0.5)
    fig.suptitle(title)
    for label in axes[-1].get_xticklabels():
        label.set_rotation(30)
        label.set_horizontalalignment("right")
    try:
        fig.savefig(out, dpi=DPI, format=image_format,
                    metadata={MARK_KEY[image_format]: MARK})
    except OSError as error:
        print("kar-plot: %s" % error, file=sys.stderr)
        return 4
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
