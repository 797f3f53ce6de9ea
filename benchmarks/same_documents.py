#!/usr/bin/python3
"""Whether two documents of kar-bench (a report page, a plot as PNG or SVG) are the same but for
what differs from one making to the next: the page's time of making and the font made for its
characters (whose tables carry the time they were made), an SVG's date and the identifiers
matplotlib draws at random (each named by its first appearance instead).

usage: same_documents.py A B     exit status 0 the same, 1 not (the first difference told)"""
import re
import sys

VARYING = [
    (re.compile(rb"<tr><th>Date and time</th><td>[^<]*</td></tr>"), b"<made>"),
    (re.compile(rb"src: url\(data:font/woff;base64,[^)]*\)"), b"<font>"),
    (re.compile(rb"<dc:date>[^<]*</dc:date>"), b"<date>"),
]
SVG_ID = re.compile(rb"\b([mp][0-9a-f]{10})\b")


def normal(data):
    for pattern, fixed in VARYING:
        data = pattern.sub(fixed, data)
    names = {}
    # (the report's own plots are drawn with a fixed salt: their base64 is compared as it is)
    return SVG_ID.sub(lambda m: names.setdefault(m.group(1), b"id%d" % len(names)), data)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        a = normal(f.read())
    with open(argv[2], "rb") as f:
        b = normal(f.read())
    if a == b:
        return 0
    at = next(i for i, (x, y) in enumerate(zip(a + b"\0", b + b"\0")) if x != y)
    print("%s and %s differ at byte %d of the normal form: %r / %r" % (
        argv[1], argv[2], at, a[at:at + 60], b[at:at + 60]), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
