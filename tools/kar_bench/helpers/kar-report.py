#!/usr/bin/python3
"""Renders the commissioning report of kar-bench: the events of a report run (JSON lines, as
kar-bench report writes them: its commands' --json events, each of a unit tagged "unit", with a
"report" head, "report_unit" lines and a "report_end" tail) into one self-contained HTML file:
styles inline, the plots as SVG images inline, the glyphs of its characters as a font of its
own, no script, nothing fetched. The events are read as they come ("-": from stdin), and the
page keeps a size of its own whatever the length of the history.

usage: kar-report.py EVENTS|- OUT.html [UNITS.txt]
       kar-report.py --check     whether jinja2, matplotlib, fonttools and a CJK font are there

UNITS.txt (a live report): for the terminal, two lines per unit: the line's verdict, then the
unit's own state.

Exit status: 0 written (every unit fit, or a report of histories, which gives no verdict),
2 bad arguments, 3 jinja2, matplotlib, fonttools or the font missing, 4 the file cannot be
written (what went wrong on stderr), 5 written and a unit is not fit (a unit not judged is not
one)."""
import base64
import io
import os
import re
import sys

import kar_events
import kar_fitness
import kar_glyphs
import kar_plotting

from kar_helper_exits import CANNOT_WRITE, MISSING_MODULE, NOT_FIT, USAGE
TEMPLATE = "kar-report.html"  # beside this script
# The plot is printed as wide as the page (186 mm) and at most 245 mm tall (kar-report.html):
# drawn no taller, it is never shrunk, and its labels keep their size.
PLOT_TALLEST = kar_events.PLOT_COLUMNS * 245 // 186


def plot_uri(unit):
    """The unit's plot as an SVG image in a data: URI; None when there is nothing to draw."""
    import matplotlib.pyplot as plt

    plt.rcParams["svg.hashsalt"] = "kar-report"  # the same drawing for the same data
    # text as paths, from the fonts of the page's own glyphs: the image reads the same on a
    # reader's machine whatever fonts it has
    fig = kar_plotting.draw(unit.timeline, kar_events.PLOT_COLUMNS, None,
                            texts={a.key: a.text for a in unit.alarm_rows()},
                            tallest=PLOT_TALLEST)
    if fig is None:
        return None
    out = io.BytesIO()
    fig.savefig(out, format="svg", metadata={"Date": None})
    plt.close(fig)
    return "data:image/svg+xml;base64," + base64.b64encode(out.getvalue()).decode("ascii")


def duration(seconds):
    """2 d 3 h 4 min 5 s"""
    if seconds is None:
        return ""
    seconds = int(seconds)
    parts = []
    for size, name in ((86400, "d"), (3600, "h"), (60, "min")):
        if seconds >= size:
            parts.append("%d %s" % (seconds // size, name))
            seconds %= size
    if seconds or not parts:
        parts.append("%d s" % seconds)
    return " ".join(parts)


STAMP = re.compile(r"(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)$")


def stamp(text):
    """A date and time, which a narrow column may break between the two but never inside
    either; another text as it is."""
    import markupsafe
    found = STAMP.match(str(text or ""))
    if not found:
        return text
    return markupsafe.Markup('<span class="when">%s</span> <span class="when">%s</span>') % (
        found.group(1), found.group(2))


def plain_words(error, path):
    """What went wrong with the file at path, as a person says it: "the disk holding /srv is
    full (No space left on device)"."""
    import errno
    # the page is written to a file of the run's own, nameless beside the report (its name a
    # link in /proc): its folder is the report's
    folder = os.path.dirname(os.path.realpath(error.filename or path))
    if error.errno in (errno.ENOSPC, errno.EDQUOT):
        return "the disk holding %s is full (%s)" % (folder, error.strerror)
    if error.errno == errno.EROFS:
        return "the disk holding %s is read-only (%s)" % (folder, error.strerror)
    return error.strerror or str(error)


def unit_title(unit):
    if unit.address is not None:
        return "Unit at address %s" % unit.address
    return "Unit of %s" % (unit.file or "unit %d" % unit.index)


def page(run):
    units = []
    for index in sorted(run.units):
        unit = run.units[index]
        verdict, reasons, notes = kar_fitness.line_verdict(run, unit)
        state, gravity = kar_fitness.unit_state(unit)
        shown = {
            "unit": unit, "title": unit_title(unit),
            "data_id": unit.data_id if unit.data_id is not None else unit.device_id,
            "verdict": verdict, "fit": verdict == kar_fitness.FIT, "reasons": reasons,
            "notes": notes, "fields": list(unit.fields.values()),
            "alarms": unit.alarm_rows(), "lost": list(unit.lost.values()),
            "rounds": kar_fitness.rounds_run(unit), "records_count": unit.records_count,
            "plot": plot_uri(unit), "state": state, "gravity": gravity,
        }
        shown["verdict_text"] = kar_fitness.verdict_text(shown)
        units.append(shown)
    return units


def main(argv):
    try:
        import jinja2
        import matplotlib
    except ImportError:
        return MISSING_MODULE
    if not kar_glyphs.available():
        return MISSING_MODULE
    if argv[1:] == ["--check"]:
        return 0
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return USAGE
    matplotlib.use("Agg")
    if argv[1] == "-":
        run = kar_events.read_run(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8"))
    else:
        with open(argv[1], encoding="utf-8") as f:
            run = kar_events.read_run(f)
    kar_plotting.take_stops()
    units = page(run)
    environment = jinja2.Environment(
        loader=jinja2.FileSystemLoader(os.path.dirname(os.path.abspath(__file__))),
        autoescape=True, undefined=jinja2.ChainableUndefined, trim_blocks=True,
        lstrip_blocks=True)
    environment.filters["duration"] = duration
    environment.filters["count"] = "{:,}".format  # 1,000,000
    environment.filters["stamp"] = stamp
    template = environment.get_template(TEMPLATE)
    values = dict(head=run.head, end=run.end, run=run, units=units,
                  last_changes=kar_events.LAST_CHANGES, font_family=kar_glyphs.FAMILY)
    # the page's characters, then the font of their glyphs in it
    html = template.render(values, font=None)
    html = template.render(values, font=kar_glyphs.font_uri(html))
    try:
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(html)
        if len(argv) == 4:
            with open(argv[3], "w", encoding="utf-8") as f:
                for unit in units if run.head.get("live") else []:
                    f.write("".join(line + "\n" for line in kar_fitness.terminal_lines(unit)))
    except OSError as error:
        print("kar-report: the page cannot be written: %s" % plain_words(error, argv[2]),
              file=sys.stderr)
        return CANNOT_WRITE
    if run.head.get("live") and any(u["verdict"] == kar_fitness.NOT_FIT for u in units):
        return NOT_FIT
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
