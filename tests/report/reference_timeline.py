"""The reduction of a history's series that kar-bench does for its plots
(tools/kar_bench/views/timeline.h), as Python: the reference the plotting test holds kar-bench's
own to, image for image, and the one whose properties it checks (every extreme and every gap
kept in a few points a column). It is what kar_plotting.py did itself before kar-bench reduced
the series; kar_plotting draws the result of either."""
import collections
import datetime
import math

import kar_plotting

# A pause between two records longer than this many typical intervals (and than GAP_S) is a gap:
# the lines are broken there, not drawn across it.
GAP_INTERVALS = 3
GAP_S = 2.0


class Series(kar_plotting.Series):
    """One value over time, reduced to at most `columns` time buckets of equal width (doubled
    whenever they would be more); a bucket opened after a gap is never merged across it."""

    def __init__(self, name, unit, columns, origin):
        super().__init__(name, unit)
        self.columns, self.origin = columns, origin
        self.width = 1.0
        self.last_t = None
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


class Timeline(kar_plotting.Timeline):
    """The series of one unit, fed a record at a time: its values by name, the switches among
    them told by their values (0 and 1, without a unit), and its alarms by key."""

    def __init__(self, columns):
        super().__init__()
        self.columns = columns
        self.steps = Steps()
        self.origin = None
        self.previous = self.latest = None  # the record before the latest, and the latest
        self.limit = math.inf

    def record(self, t):
        """Starts a record at t (seconds); its values and alarms follow."""
        if self.origin is None:
            self.origin = t
        self.limit = self.steps.add(t)
        self.previous, self.latest = self.latest, t
        self.first = t if self.first is None else min(self.first, t)
        self.last = t if self.last is None else max(self.last, t)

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


EPOCH = datetime.date(1970, 1, 1)


def seconds_of(stamp):
    """A stamp "2026-12-18 10:30:05" as seconds since 1970 (the unit's clock, taken as UTC);
    None for anything else ("none": a record without a stamp)."""
    if len(stamp) != 19 or stamp[4] != "-" or stamp[10] != " " or stamp[13] != ":":
        return None
    try:
        day = (datetime.date(int(stamp[0:4]), int(stamp[5:7]), int(stamp[8:10])) -
               EPOCH).days * 86400
        return day + int(stamp[11:13]) * 3600 + int(stamp[14:16]) * 60 + int(stamp[17:19])
    except ValueError:
        return None
