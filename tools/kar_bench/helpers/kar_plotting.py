"""The drawing shared by kar-plot.py and kar-report.py, so that both show a history the same way:
the values over time in panels that show how each varies, the switches and the alarms as step
strips (a step up: on, or set), the lines left open at the gaps.

A series comes reduced by kar-bench: per column of the plot's width, the first, the last, the
least and the greatest point, so that the cost and the drawing stay flat in the length of the
history while every extreme and every gap still shows."""
import datetime
import math
import re
import signal
import unicodedata
import warnings

import kar_glyphs

# A panel is no taller than this many times the spread of the least varying series in it, so
# that every series in it shows its own variation.
MOST_SPAN_PER_SPREAD = 8
# A series with more points than this is drawn as a bare line: markers would merge into bands.
MOST_MARKED_POINTS = 60
# A span shorter than this is drawn on an axis of this length around it.
LEAST_SPAN_S = 60.0
DPI = 100
# The legends and strip labels stand right of the panels: a name is wrapped to this share of
# the width (less a legend's line sample), with a character taken as CHARACTER_PX wide.
LEGEND_SHARE = 0.36
LEGEND_HANDLE_PX = 40
CHARACTER_PX = 6.6
EDGE_PX = 6  # kept clear at the image's right edge
LEFT_PX = 64  # the value axis and its unit
PANEL_PX = 150
LEAST_PANEL_PX = 60
SQUEEZED_PANEL_PX = 40  # where nothing else fits: a few alarm strips come first
GAP_PX = 28  # between panels and strips
ROW_PX = 20  # a line of an alarm's or switch's label: rows that far apart
STRIP_PAD_PX = 10
STEP_HEIGHT = 0.6  # of a row: off at the bottom, on at the top
LINE_PX = 14
LISTED_SHARE = 0.3  # of a drawing's height, at most, for the alarms listed under it
AXIS_PX = 70  # the time axis under the last panel, without the period's lines beneath
# Strips for the alarms that changed, at most this many; those set at every record, and any
# beyond, are listed under the plot by key and text.
MOST_ALARM_STRIPS = 24
FEWEST_ALARM_STRIPS = 8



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
        self.texts = {}  # the alarms' texts by key, where known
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
        if one.get("text"):
            timeline.texts[one["name"]] = one["text"]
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


def glyph_fonts():
    """The fonts the plots draw with: DejaVu Sans, and for what it lacks (Chinese) the CJK font
    the report's page carries too (kar_glyphs), so that an image's glyphs are those of the page.
    Returns the families in order."""
    import matplotlib
    from matplotlib import font_manager

    families = ["DejaVu Sans"]
    path = kar_glyphs.font_file()
    if path:
        font_manager.fontManager.addfont(path)
        families.append(font_manager.FontProperties(fname=path).get_name())
    matplotlib.rcParams["font.family"] = families
    # plot checks every glyph beforehand (missing_glyphs), and the report does not run without
    # the CJK font: a warning would tell nothing, on a terminal that is not the reader's
    warnings.filterwarnings("ignore", message="Glyph .* missing from")
    return families


def missing_glyphs(timeline, texts=None):
    """The characters of the names and alarm texts that no font of glyph_fonts() has."""
    from matplotlib import font_manager, ft2font

    covered = set()
    paths = [font_manager.findfont("DejaVu Sans")]
    if kar_glyphs.font_file():
        paths.append(kar_glyphs.font_file())
    for path in paths:
        covered.update(ft2font.FT2Font(path).get_charmap())
    wanted = "".join(list(timeline.series) + [s.unit for s in timeline.series.values()] +
                     list(timeline.alarms) + list((texts or {}).values()))
    return sorted(set(c for c in wanted if not c.isspace() and ord(c) not in covered))


def days(seconds):
    """matplotlib's dates: days since 1970-01-01."""
    return [t / 86400.0 if not math.isnan(t) else t for t in seconds]


def lone(xs, ys):
    """The points with no neighbour to draw a line to (a record alone between gaps): drawn as
    marks, or they would not show."""
    def known(i):
        return 0 <= i < len(ys) and not math.isnan(ys[i])
    alone = [i for i in range(len(ys)) if known(i) and not known(i - 1) and not known(i + 1)]
    return [xs[i] for i in alone], [ys[i] for i in alone]


def columns_of(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def wrapped(text, columns):
    """text in lines of at most columns (a wide character counts two): broken at spaces where it
    can, inside a word only where the word alone is wider; its own lines kept."""
    if "\n" in text:
        return "\n".join(wrapped(line, columns) for line in text.split("\n"))
    lines, line = [], ""
    for word in text.split(" "):
        if line and columns_of(line + " " + word) <= columns:
            line += " " + word
            continue
        if line:
            lines.append(line)
        line = ""
        for c in word:
            if line and columns_of(line + c) > columns:
                lines.append(line)
                line = ""
            line += c
    lines.append(line)
    return "\n".join(lines)


def label(text, columns=None):
    # a "$" would start mathtext, and a leading "_" hides the line from the legend
    text = text.replace("$", r"\$").lstrip("_") or "?"
    return wrapped(text, columns) if columns else text


def alarm_label(key, texts):
    text = (texts or {}).get(key)
    return "%s %s" % (key, text) if text else key


def strip_rows(series):
    """Each row's base and height (in lines of its label) in a strip."""
    rows, base = [], 0.0
    for s in series:
        height = max(1, s.label.count("\n") + 1)
        rows.append((base, height))
        base += height
    return rows


def strip(ax, series, color, gid):
    ax.set_gid(gid)
    rows = strip_rows(series)
    for i, (s, (base, height)) in enumerate(zip(series, rows)):
        if i % 2:
            ax.axhspan(base, base + height, color="0.94", zorder=0)  # tells row from row
        low = base + (height - STEP_HEIGHT) / 2
        xs, ys = s.points()
        ax.plot(days(xs), [low + STEP_HEIGHT * v for v in ys], drawstyle="steps-post",
                color=color)
        xs, ys = lone(xs, ys)
        if xs:
            ax.plot(days(xs), [low + STEP_HEIGHT * v for v in ys], linestyle="none",
                    marker="o", markersize=4, color=color, gid="lone")
    ax.set_yticks([base + height / 2 for base, height in rows])
    ax.set_yticklabels([s.label for s in series], fontsize="small")
    ax.tick_params(axis="y", length=0)
    ax.yaxis.tick_right()  # the names stand where the legends do
    ax.set_ylim(sum(rows[-1]), 0)  # the first row on top


def legend_px(series, columns):
    return 10 + sum(LINE_PX * (label(s.name, columns).count("\n") + 1) + 5 for s in series)


def strip_px(series):
    return STRIP_PAD_PX + ROW_PX * sum(h for _, h in strip_rows(series))


def natural(key):
    """KAR_2 before KAR_10."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part)
            for part in re.split(r"(\d+)", key)]


def draw(timeline, width, height, title=None, texts=None, tallest=None):
    """The figure of a timeline, width x height pixels (height None: as tall as its panels and
    strips need, up to tallest where given); None when there is nothing to draw. texts: the
    alarms' texts by key (else those the timeline carries)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates
    import matplotlib.pyplot as plt

    if timeline.first is None:
        return None
    glyph_fonts()
    texts = texts or timeline.texts
    # the names are wrapped to the room the legends get beside the panels
    columns = max(12, int((width * LEGEND_SHARE - LEGEND_HANDLE_PX) / CHARACTER_PX))
    order = {s.name: i for i, s in enumerate(timeline.series.values())}
    switches = [s for s in timeline.series.values() if not s.unit and s.binary]
    by_unit = {}
    for s in timeline.series.values():
        if s not in switches:
            by_unit.setdefault(s.unit, []).append(s)
    panels = [(unit, p) for unit, series in by_unit.items() for p in panels_of(series)]
    for s in switches:
        s.label = label(s.name, columns)
    stood, changed = [], []
    for key in sorted(timeline.alarms, key=natural):
        s = timeline.alarms[key]
        s.label = label(alarm_label(key, texts), columns)
        (stood if s.low() == 1 else changed).append(s)
    if title:
        title = label(title, int(width * 0.9 / (CHARACTER_PX * 1.2)))
    title_px = (title.count("\n") + 1) * 20 + 20 if title else 16
    period = label(period_text(timeline), int(width * 0.9 / CHARACTER_PX))
    axis_px = AXIS_PX + LINE_PX * (period.count("\n") + 1)
    limit = height or tallest

    def laid_out(most):
        """The alarms drawn, the text listing the rest, its height, the strips, the height all
        but the panels take, and the panels' height."""
        alarms, beyond = changed[:most], changed[most:]
        listed = []
        if stood:
            listed.append("Set at every record: " + "; ".join(alarm_label(s.name, texts)
                                                              for s in stood))
        if beyond:
            listed.append(("Also changed (beyond the %d drawn): " % most if most else
                           "Changed: ") + "; ".join(alarm_label(s.name, texts) for s in beyond))
        listed = "\n".join(label(line, int(width * 0.9 / CHARACTER_PX)) for line in listed)
        lines = listed.split("\n")
        if limit and len(lines) > limit * LISTED_SHARE // LINE_PX:
            # a drawing too small for the list keeps what fits and says so
            lines = lines[:max(0, int(limit * LISTED_SHARE // LINE_PX) - 1)]
            lines.append("... and more alarms: the image is too small to list them all")
            listed = "\n".join(lines)
        listed_px = (listed.count("\n") + 1) * LINE_PX + 10 if listed else 0
        strips = [s for s in (switches, alarms) if s]
        fixed = (title_px + axis_px + listed_px + sum(strip_px(s) for s in strips) +
                 GAP_PX * (len(panels) + len(strips)))
        panel_px = PANEL_PX
        if limit and panels:
            panel_px = min(PANEL_PX, (limit - fixed) // len(panels))
        return alarms, listed, listed_px, strips, fixed, panel_px

    # as many strips as fit at a row apiece in the height (asked for, or at most tallest), the
    # panels shrunk first, down to LEAST_PANEL_PX, then for a few strips to SQUEEZED_PANEL_PX;
    # the alarms beyond are listed. Where even that does not fit, a drawing of its own height
    # grows to hold a few strips.
    def most_that_fit(most, least_panel_px):
        for most in range(most, -1, -1):
            found = laid_out(most)
            if not limit or found[-1] >= least_panel_px:
                return found
        return None

    found = (most_that_fit(min(MOST_ALARM_STRIPS, len(changed)), LEAST_PANEL_PX) or
             most_that_fit(min(FEWEST_ALARM_STRIPS, len(changed)), SQUEEZED_PANEL_PX))
    if found is None:
        found = laid_out(min(FEWEST_ALARM_STRIPS, len(changed)) if height is None else 0)
    alarms, listed, listed_px, strips, fixed, panel_px = found
    panel_px = max(panel_px, SQUEEZED_PANEL_PX)
    # a panel is at least as tall as its legend
    ratios = ([max(panel_px, legend_px(series, columns)) for _, series in panels] +
              [strip_px(s) for s in strips])
    if height is None:
        height = fixed + sum(ratios[:len(panels)])
    fig = plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = fig.subplots(max(len(ratios), 1), 1, sharex=True, squeeze=False,
                        gridspec_kw={"height_ratios": ratios or [1]})[:, 0]
    legends = []
    drawn = 0
    for i, (ax, (unit, series)) in enumerate(zip(axes, panels)):
        ax.set_gid("panel-%d" % i)
        # in the order of the record's fields: a setpoint comes after what it is compared with
        # and is drawn over it
        for s in sorted(series, key=lambda s: order[s.name]):
            xs, ys = s.points()
            marker = "." if len(xs) <= MOST_MARKED_POINTS else None
            (line,) = ax.plot(days(xs), ys, marker=marker, label=label(s.name, columns),
                              zorder=2 + order[s.name] / 1000.0)
            line.set_gid("series-%d" % drawn)
            xs, ys = lone(xs, ys)
            if xs and marker is None:
                ax.plot(days(xs), ys, linestyle="none", marker="o", markersize=4,
                        color=line.get_color(), zorder=line.get_zorder(), gid="lone")
            drawn += 1
        ax.set_ylabel(label(unit) if unit else "value")
        ax.grid(True, alpha=0.3)
        # the legend lists first the series drawn last, on top
        handles, labels = ax.get_legend_handles_labels()
        legend = ax.legend(handles[::-1], labels[::-1], loc="upper left",
                           bbox_to_anchor=(1.01, 1), borderaxespad=0, fontsize="small")
        legend.set_gid("legend-%d" % i)
        legends.append(legend)
    at = len(panels)
    if switches:
        strip(axes[at], switches, "tab:blue", "switches")
        at += 1
    if alarms:
        strip(axes[at], alarms, "tab:red", "alarms")
    if listed:
        fig.text(0.02, 4.0 / height, listed, fontsize="small", va="bottom", gid="alarms-listed")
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
    # clock times, with seconds where the span is short; the period, with its dates, is told
    # beneath from the data, not from the axis's last tick
    axes[-1].xaxis.set_major_formatter(matplotlib.dates.ConciseDateFormatter(
        locator, formats=["%Y", "%Y-%m", "%Y-%m-%d", "%H:%M", "%H:%M", "%H:%M:%S"],
        zero_formats=["", "%Y", "%Y-%m", "%Y-%m-%d", "%H:%M", "%H:%M:%S"], show_offset=False))
    axes[-1].set_xlabel(period, fontsize="small")
    if title:
        fig.suptitle(title, y=1 - 8.0 / height, va="top")
    for tick in axes[-1].get_xticklabels():
        tick.set_rotation(30)
        tick.set_horizontalalignment("right")
    # the panels end where the widest legend or strip label, measured, still fits
    renderer = fig.canvas.get_renderer()
    widest = [legend.get_window_extent(renderer).width + 0.01 * width for legend in legends]
    for ax in axes[len(panels):]:
        widest += [t.get_window_extent(renderer).width + 8 for t in ax.get_yticklabels()]
    right = (width - EDGE_PX - max(widest + [0])) / width
    fig.subplots_adjust(left=LEFT_PX / width, right=max(0.3, right),
                        top=1 - title_px / height, bottom=min(0.6, (axis_px + listed_px) / height),
                        hspace=GAP_PX * len(ratios) / max(1, sum(ratios)))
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
