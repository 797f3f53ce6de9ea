#!/usr/bin/python3
"""Draws a kar-bench history's timeline: the mapped values over time in panels that show how
each varies, the switches and the alarms set as step strips (a step up: on, or set), as
kar_plotting draws them for the report too.

usage: kar-plot.py TIMELINE.json|- OUT WxH TITLE png|svg

H 0: as tall as the panels and strips need.

TIMELINE ("-": stdin) is what kar-bench plot writes: the history's series, each with the name
and unit the field map gives, and the alarms with their texts, already reduced to the image's
width (kar_plotting.timeline_of reads it), the lines broken where kar-bench found the unit's
clock went back or jumped, and the records whose stamp cannot be right left off the axis and
named below it. TITLE names the unit. The image carries kar-bench's mark (MARK), by which
kar-bench tells its own plots. Exit status: 0 drawn, 2 bad arguments, 3 matplotlib missing,
4 the image cannot be written, 6 no font has the glyphs of a name (the characters are named on
stderr). A SIGINT or SIGTERM ends
it at once: kar-bench, which keeps OUT nameless until it is whole, passes a stop on, and the
system sends SIGTERM when kar-bench ends."""
import io
import json
import signal
import sys

import kar_plotting
from kar_helper_exits import CANNOT_WRITE, MISSING_FONT, MISSING_MODULE, USAGE

signal.signal(signal.SIGINT, signal.SIG_DFL)

MARK = "kar-bench plot"
MARK_KEY = {"png": "Software", "svg": "Creator"}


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
        timeline = kar_plotting.timeline_of(
            json.load(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8")))
    else:
        with open(table, encoding="utf-8") as f:
            timeline = kar_plotting.timeline_of(json.load(f))
    kar_plotting.take_stops()
    missing = kar_plotting.missing_glyphs(timeline)
    if missing:
        # boxes in place of a name would read as nothing: the font is named instead
        print("kar-plot: no font has the glyphs of %s" % "".join(missing), file=sys.stderr)
        return MISSING_FONT
    fig = kar_plotting.draw(timeline, width, height or None, title)
    if fig is None:
        print("kar-plot: the timeline holds no record", file=sys.stderr)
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
