"""The exit statuses of kar-bench's Python helpers (kar-plot.py, kar-report.py) beside 0: the
helpers import them, and kar-bench's build reads this file for its own constants, so that the two
sides cannot disagree. Keep each as NAME = NUMBER on a line of its own."""
USAGE = 2           # bad arguments
MISSING_MODULE = 3  # jinja2 or matplotlib is missing
CANNOT_WRITE = 4    # the output cannot be written
NOT_FIT = 5         # kar-report.py: written, and a unit is not fit
MISSING_FONT = 6    # kar-plot.py: no font has the glyphs of a name or alarm text
