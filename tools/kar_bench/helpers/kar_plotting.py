"""The drawing shared by kar-plot.py and kar-report.py, so that both show a history the same way:
the values over time in panels that show how each varies, the switches and the alarms as step
strips (a step up: on, or set), the lines left open at the gaps.

A series is kept reduced as it is read: per column of the plot's width, the first, the last,
the least and the greatest point, so that the cost and the drawing stay flat in the length of
the history while every extreme and every gap still shows."""
import collections
import datetime
import math
import signal

# A panel is no taller than this many times the spread of the least varying series in it, so
# that every series in it shows its own variation.
MOST_SPAN_PER_SPREAD = 8
# A pause between two records longer than this many typical intervals (and than GAP_S) is a gap:
# the lines are broken there, not drawn across it.
GAP_INTERVALS = 3
GAP_S = 2.0
# A series with more points than this is drawn as a bare line: markers would merge into bands.
MOST_MARKED_POINTS = 60
# A span shorter than this is drawn on an axis of this length around it.
LEAST_SPAN_S = 60.0
DPI = 100
LEGEND_SPACE = 0.70  # the panels take this much of the width; the legends stand to the right

FIRST, LAST, LOW, HIGH = range(4)


class Series:
    """One value over time, reduced to at most `columns` time buckets of equal width (doubled
    whenever they would be more); a bucket opened after a gap is never merged across it."""

    def __init__(self, name, unit, columns, origin):
        self.name, self.unit = name, unit
        self.columns, self.origin = columns, origin
        self.width = 1.0
        self.buckets = []  # [index, gap before, (t, v) first, last, least, greatest]
        self.last_t = None
        self.binary = True  # every value 0 or 1
        self.count = 0

    def add(self, t, v, gap_limit):
        if self.last_t is None:
            gap = False
            if self.origin is None:
                self.origin = t
        else:
            gap = t - self.last_t > gap_limit
        self.last_t = t
        self.count += 1
        if v != 0 and v != 1:
            self.binary = False
        index = int((t - self.origin) // self.width)
        buckets = self.buckets
        if buckets and not gap and buckets[-1][0] >= index:
            b = buckets[-1]
            b[3] = (t, v)
            if v < b[4][1]:
                b[4] = (t, v)
            if v > b[5][1]:
                b[5] = (t, v)
            return
        point = (t, v)
        buckets.append([index, gap, point, point, point, point])
        if len(buckets) > self.columns:
            self.coarsen()

    def coarsen(self):
        while len(self.buckets) > self.columns and self.width < 2 ** 62:
            self.width *= 2
            merged = []
            for b in self.buckets:
                index = b[0] // 2
                if merged and not b[1] and merged[-1][0] == index:
                    m = merged[-1]
                    m[3] = b[3]
                    if b[4][1] < m[4][1]:
                        m[4] = b[4]
                    if b[5][1] > m[5][1]:
                        m[5] = b[5]
                else:
                    merged.append([index] + b[1:])
            if len(merged) == len(self.buckets):  # gaps everywhere: nothing more to merge
                self.buckets = merged
                return
            self.buckets = merged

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


class Steps:
    """The steps between records, to tell a gap: a histogram of their lengths (two significant
    digits), whose median is the typical interval."""

    def __init__(self):
        self.counts = collections.Counter()
        self.total = 0
        self.limit = math.inf
        self.last = None

    def add(self, t):
        if self.last is not None:
            step = t - self.last
            self.counts[float("%.2g" % step) if step > 0 else 0.0] += 1
            self.total += 1
            if self.total < 64 or self.total % 256 == 0:
                self.limit = max(GAP_INTERVALS * self.typical(), GAP_S)
        self.last = t
        return self.limit

    def typical(self):
        seen = 0
        for step in sorted(self.counts):
            seen += self.counts[step]
            if 2 * seen >= self.total:
                return step
        return 0.0


class Timeline:
    """The series of one unit, fed a record at a time: its values by name, the switches among
    them told by their values (0 and 1, without a unit), and its alarms by key."""

    def __init__(self, columns):
        self.columns = columns
        self.steps = Steps()
        self.origin = None
        self.series = {}
        self.alarms = {}
        self.first = self.last = None
        self.previous = self.latest = None  # the record before the latest, and the latest
        self.left_off = []  # the stamps that cannot be right, named beside the axis
        self.left_off_count = 0
        self.limit = math.inf

    def record(self, t, broken=False):
        """Starts a record at t (seconds); its values and alarms follow. broken: the unit's clock
        went back or jumped before it (kar-bench tells), so no line is drawn from the record
        before, and the step tells nothing of the usual interval."""
        if self.origin is None:
            self.origin = t
        if broken:
            self.steps.last = t
            self.limit = -math.inf  # every series opens anew here
        else:
            self.limit = self.steps.add(t)
        self.previous, self.latest = self.latest, t
        self.first = t if self.first is None else min(self.first, t)
        self.last = t if self.last is None else max(self.last, t)

    def leave_off(self, stamp):
        """A record whose stamp cannot be right: it has no place on the axis."""
        self.left_off_count += 1
        if len(self.left_off) < 3:
            self.left_off.append(stamp)

    def series_of(self, name, unit):
        series = self.series.get(name)
        if series is None:
            series = self.series[name] = Series(name, unit, self.columns, self.origin)
        return series

    def value(self, name, unit, t, v):
        self.series_of(name, unit).add(t, v, self.limit)

    def alarms_set(self, t, keys):
        """The alarms set at t; an alarm is 0 at every record it is not set in, from the first
        on (a step up where it rose)."""
        for key in keys:
            if key not in self.alarms:
                series = self.alarms[key] = Series(key, "", self.columns, self.origin)
                if self.previous is not None:
                    series.add(self.first, 0, math.inf)
                    series.last_t = self.previous  # as if it had followed every record
        for key, series in self.alarms.items():
            series.add(t, 1 if key in keys else 0, self.limit)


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


EPOCH = datetime.date(1970, 1, 1)
_days = {}


def seconds_of(stamp):
    """A stamp "2026-12-18 10:30:05" as seconds since 1970 (the unit's clock, taken as UTC);
    None for anything else ("none": a record without a stamp)."""
    if len(stamp) != 19 or stamp[4] != "-" or stamp[10] != " " or stamp[13] != ":":
        return None
    day = _days.get(stamp[:10])
    try:
        if day is None:
            if len(_days) > 4096:
                _days.clear()
            day = _days[stamp[:10]] = (datetime.date(int(stamp[0:4]), int(stamp[5:7]),
                                                     int(stamp[8:10])) - EPOCH).days * 86400
        return day + int(stamp[11:13]) * 3600 + int(stamp[14:16]) * 60 + int(stamp[17:19])
    except ValueError:
        return None
