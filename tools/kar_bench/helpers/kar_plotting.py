"""The drawing shared by kar-plot.py and kar-report.py, so that both show a history the same way:
the values over time in panels that show how each varies, the switches and the alarms as step
strips (a step up: on, or set), the lines left open at the gaps.

A series comes reduced by kar-bench: per column of the plot's width, the first, the last, the
least and the greatest point, so that the cost and the drawing stay flat in the length of the
history while every extreme and every gap still shows."""
import datetime
import math
import signal

# A panel is no taller than this many times the spread of the least varying series in it, so
# that every series in it shows its own variation.
MOST_SPAN_PER_SPREAD = 8
# A series with more points than this is drawn as a bare line: markers would merge into bands.
MOST_MARKED_POINTS = 60
# A span shorter than this is drawn on an axis of this length around it.
LEAST_SPAN_S = 60.0
DPI = 100
LEGEND_SPACE = 0.70  # the panels take this much of the width; the legends stand to the right



class Series:
    """One value over time as kar-bench reduced it (tools/kar_bench/views/timeline.h): at most
    one bucket per column of the plot, each [index, gap before, (t, v) first, last, least,
    greatest]; a bucket opened after a gap is never merged across it."""

    def __init__(self, name, unit, buckets=(), binary=True):
        self.name, self.unit = name, unit
        self.buckets = list(buckets)
        self.binary = binary  # every value 0 or 1

    def points(self):
        """(times, values) in time order, with a blank point where a gap opens (at the gap's
        first moment, so that a step is not held into it)."""
        xs, ys = [], []
        for b in self.buckets:
            if b[1] and xs:
                xs.append(xs[-1])
                ys.append(math.nan)
            for t, v in sorted(set(b[2:6])):
                xs.append(t)
                ys.append(v)
        return xs, ys

    def values(self):
        return [v for b in self.buckets for v in (b[4][1], b[5][1])]

    def low(self):
        return min(b[4][1] for b in self.buckets)

    def high(self):
        return max(b[5][1] for b in self.buckets)


class Timeline:
    """The series of one unit: its values by name, the switches among them told by their values
    (0 and 1, without a unit), and its alarms by key; first and last, the span of its records
    (None: no record had a stamp); the first stamps left off the axis, that cannot be right, and
    how many were."""

    def __init__(self):
        self.first = self.last = None
        self.series = {}
        self.alarms = {}
        self.left_off = []  # the first stamps that cannot be right, named below the axis
        self.left_off_count = 0


def timeline_of(document):
    """The Timeline that kar-bench gathered and reduced, as its JSON gives it (views/timeline.h:
    a bucket [gap, t, v first, t, v last, t, v least, t, v greatest])."""
    timeline = Timeline()
    timeline.first, timeline.last = document["first"], document["last"]
    timeline.left_off, timeline.left_off_count = document["left_off"], document["left_off_count"]

    def series_of(one):
        return Series(one["name"], one["unit"],
                      [[None, b[0], (b[1], b[2]), (b[3], b[4]), (b[5], b[6]), (b[7], b[8])]
                       for b in one["buckets"]], one["binary"])
    for one in document["series"]:
        timeline.series[one["name"]] = series_of(one)
    for one in document["alarms"]:
        timeline.alarms[one["name"]] = series_of(one)
    return timeline


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def panels_of(series):
    """Groups the series of one unit of measure into panels: in order of their level, a series
    joins the panel before while the panel's span stays within MOST_SPAN_PER_SPREAD of the
    spread of each varying series in it."""
    panels = []
    for s in sorted(series, key=lambda s: median(s.values())):
        if panels:
            joined = panels[-1] + [s]
            low = min(x.low() for x in joined)
            high = max(x.high() for x in joined)
            spreads = [x.high() - x.low() for x in joined if x.high() > x.low()]
            if not spreads or high - low <= MOST_SPAN_PER_SPREAD * min(spreads):
                panels[-1] = joined
                continue
        panels.append([s])
    return panels


def days(seconds):
    """matplotlib's dates: days since 1970-01-01."""
    return [t / 86400.0 if not math.isnan(t) else t for t in seconds]


def strip(ax, series, color, gid):
    ax.set_gid(gid)
    for i, s in enumerate(series):
        xs, ys = s.points()
        marker = "." if len(xs) <= MOST_MARKED_POINTS else None  # a lone record shows too
        ax.plot(days(xs), [i + 0.7 * v for v in ys], drawstyle="steps-post", color=color,
                marker=marker)
    ax.set_yticks([i + 0.35 for i in range(len(series))])
    ax.set_yticklabels([label(s.name) for s in series], fontsize="small")
    ax.yaxis.tick_right()  # the names stand where the legends do
    ax.set_ylim(-0.2, len(series))


def label(text):
    # a "$" would start mathtext, and a leading "_" hides the line from the legend
    return text.replace("$", r"\$").lstrip("_") or "?"


def draw(timeline, width, height, title=None):
    """The figure of a timeline, width x height pixels; None when there is nothing to draw."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates
    import matplotlib.pyplot as plt

    if timeline.first is None:
        return None
    switches = [s for s in timeline.series.values() if not s.unit and s.binary]
    by_unit = {}
    for s in timeline.series.values():
        if s not in switches:
            by_unit.setdefault(s.unit, []).append(s)
    panels = [(unit, p) for unit, series in by_unit.items() for p in panels_of(series)]
    alarms = [timeline.alarms[key] for key in sorted(timeline.alarms)]
    strips = [s for s in (switches, alarms) if s]
    ratios = [3] * len(panels) + [0.6 + 0.4 * len(s) for s in strips]
    if height is None:
        height = 110 + 150 * len(panels) + sum(40 + 20 * len(s) for s in strips)
    fig = plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = fig.subplots(max(len(ratios), 1), 1, sharex=True, squeeze=False,
                        gridspec_kw={"height_ratios": ratios or [1]})[:, 0]
    fig.subplots_adjust(left=0.1, right=LEGEND_SPACE, top=0.92 if title else 0.97,
                        bottom=min(0.5, 80.0 / height), hspace=0.25)
    drawn = 0
    for i, (ax, (unit, series)) in enumerate(zip(axes, panels)):
        ax.set_gid("panel-%d" % i)
        for s in series:
            xs, ys = s.points()
            marker = "." if len(xs) <= MOST_MARKED_POINTS else None
            (line,) = ax.plot(days(xs), ys, marker=marker, label=label(s.name))
            line.set_gid("series-%d" % drawn)
            drawn += 1
        ax.set_ylabel(label(unit) if unit else "value")
        ax.grid(True, alpha=0.3)
        legend = ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0,
                           fontsize="small")
        legend.set_gid("legend-%d" % i)
    at = len(panels)
    if switches:
        strip(axes[at], switches, "tab:blue", "switches")
        at += 1
    if alarms:
        strip(axes[at], alarms, "tab:red", "alarms")
    first, last = timeline.first, timeline.last
    if last - first < LEAST_SPAN_S:
        middle = (first + last) / 2
        first, last = middle - LEAST_SPAN_S / 2, middle + LEAST_SPAN_S / 2
    else:
        margin = (last - first) * 0.02
        first, last = first - margin, last + margin
    axes[-1].set_xlim(first / 86400.0, last / 86400.0)
    locator = matplotlib.dates.AutoDateLocator()
    axes[-1].xaxis.set_major_locator(locator)
    # the period is told from the data, not from the axis's last tick
    axes[-1].xaxis.set_major_formatter(matplotlib.dates.ConciseDateFormatter(
        locator, show_offset=False))
    axes[-1].set_xlabel(period_text(timeline), fontsize="small")
    if title:
        fig.suptitle(title)
    for tick in axes[-1].get_xticklabels():
        tick.set_rotation(30)
        tick.set_horizontalalignment("right")
    return fig


def stamp_of(t):
    return (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=t)).strftime(
        "%Y-%m-%d %H:%M:%S")


def period_text(timeline):
    """"2026-11-01 00:00:00 to 2027-02-24 13:05:00 (the unit's clock)", and the records left off
    the axis."""
    text = "%s to %s (the unit's clock)" % (stamp_of(timeline.first), stamp_of(timeline.last))
    if timeline.left_off_count:
        text += "\n%d record%s left off: %s cannot be right" % (
            timeline.left_off_count, "s" if timeline.left_off_count != 1 else "",
            ", ".join(timeline.left_off) + (", ..." if timeline.left_off_count > 3 else ""))
    return text


def take_stops():
    """A stop (SIGINT, SIGTERM) ends the helper from now on, at once and with no trace:
    kar-bench starts it with a Ctrl-C ignored while it reads what it is fed, which a stop does
    not cut short, and passes a later stop on."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
