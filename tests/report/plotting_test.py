#!/usr/bin/python3
"""kar_plotting, the drawing kar-plot.py and kar-report.py share: a long series is reduced to
a few points per column and keeps every extreme and every gap; a short span gets a minute's
axis; switches and alarms are step strips; and both helpers draw one history the same way.

Environment (tests/report/CMakeLists.txt): KAR_RENDERER (kar-report.py, beside kar-bench and
its modules).
"""
import base64
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HELPERS = os.path.dirname(os.environ["KAR_RENDERER"])
sys.path.insert(0, HELPERS)
import kar_plotting  # noqa: E402

COLUMNS = 500
DAY = 86400.0
PAUSE = 600.0
START = 1767225600.0  # 2026-01-01 00:00:00


def timeline_of(times_values, columns=COLUMNS):
    timeline = kar_plotting.Timeline(columns)
    for t, v in times_values:
        timeline.record(t)
        timeline.value("temperature", "°C", t, v)
    return timeline


class Reduction(unittest.TestCase):
    def test_a_long_series_keeps_every_extreme_and_every_gap_in_a_few_points_a_column(self):
        # 200,000 records at 10 s, one spike each way, and after the 20,000th a pause of ten
        # minutes: in the same column as the records before it once the 500 columns have grown
        # to 4,096 s, and still left open
        def history():
            for i in range(200000):
                t = START + 10 * i + (PAUSE if i >= 20000 else 0)
                v = 20 + math.sin(i / 300.0)
                if i == 123457:
                    v = 35.5
                if i == 45678:
                    v = -4.25
                yield t, v

        series = timeline_of(history()).series["temperature"]
        xs, ys = series.points()
        self.assertLessEqual(len(xs), 4 * COLUMNS + 1)
        values = [v for v in ys if not math.isnan(v)]
        self.assertEqual(max(values), 35.5)
        self.assertEqual(min(values), -4.25)
        self.assertIn(START + 10 * 123457 + PAUSE, xs)
        # the line is open at the gap and only there: from its first moment to the next record
        blanks = [i for i, v in enumerate(ys) if math.isnan(v)]
        self.assertEqual(len(blanks), 1)
        before, after = xs[blanks[0] - 1], xs[blanks[0] + 1]
        self.assertEqual(before, START + 10 * 19999)
        self.assertEqual(after, START + 10 * 20000 + PAUSE)
        self.assertEqual(xs, sorted(xs))

    def test_a_short_history_is_kept_whole(self):
        points = [(START + i, 20.0 + i % 3) for i in range(40)]
        xs, ys = timeline_of(points).series["temperature"].points()
        self.assertEqual(list(zip(xs, ys)), points)


    def test_a_clock_set_back_or_a_jump_breaks_the_lines_and_merges_nothing_across(self):
        # a record a minute; the clock set back an hour after the fourth, then a month's jump
        times = [START + 60 * i for i in range(4)] + \
            [START + 180 - 3600 + 60 * i for i in range(1, 4)] + \
            [START + 31 * DAY + 60 * i for i in range(3)]
        timeline = kar_plotting.Timeline(COLUMNS)
        for i, t in enumerate(times):
            timeline.record(t, broken=i in (4, 7))
            timeline.value("temperature", "°C", t, 20.0 + i)
        xs, ys = timeline.series["temperature"].points()
        # every value kept, in the order they came, a blank point before each break
        self.assertEqual([y for y in ys if not math.isnan(y)], [20.0 + i for i in range(10)])
        self.assertEqual([i for i, y in enumerate(ys) if math.isnan(y)], [4, 8])
        fig = kar_plotting.draw(timeline, 720, None)
        self.assertIn("to %s (the unit's clock)" % kar_plotting.stamp_of(times[-1]),
                      fig.axes[-1].get_xlabel())


class Figures(unittest.TestCase):
    def tearDown(self):
        import matplotlib.pyplot as plt
        plt.close("all")

    def test_one_record_or_a_span_under_a_minute_gets_a_minute_around_the_records(self):
        for name, times in (("one record", [START]), ("ten seconds", [START, START + 10])):
            with self.subTest(name):
                fig = kar_plotting.draw(timeline_of((t, 21.0) for t in times), 720, None)
                low, high = fig.axes[0].get_xlim()
                self.assertAlmostEqual((high - low) * DAY, 60.0, places=3)
                middle = (times[0] + times[-1]) / 2 / DAY
                self.assertAlmostEqual((low + high) / 2, middle, places=6)

    def test_switches_and_alarms_are_step_strips(self):
        timeline = kar_plotting.Timeline(COLUMNS)
        for i in range(20):
            t = START + 10 * i
            timeline.record(t)
            timeline.value("temperature", "°C", t, 20.0 + i)
            timeline.value("compressor", "", t, i // 5 % 2)
            timeline.alarms_set(t, {"KAR_3"} if 5 <= i < 12 else set())
        fig = kar_plotting.draw(timeline, 720, None)
        strips = {ax.get_gid(): ax for ax in fig.axes if ax.get_gid() in ("switches", "alarms")}
        self.assertEqual(sorted(strips), ["alarms", "switches"])
        for gid, ax in strips.items():
            (line,) = ax.get_lines()
            self.assertEqual(line.get_drawstyle(), "steps-post", gid)
        # the alarm's row rises where it was set and falls where it cleared
        xs, ys = strips["alarms"].get_lines()[0].get_data()
        rises = [x * DAY for x, a, b in zip(xs[1:], ys, ys[1:]) if b > a]
        self.assertEqual(rises, [START + 50])


class SharedByBothHelpers(unittest.TestCase):
    """kar-plot.py from its table and kar-report.py from its events draw the same panels,
    series, strips and gaps of one history."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kar-plotting-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_the_plot_and_the_report_draw_one_history_alike(self):
        rows = []
        for i in range(30):
            t = START + 10 * i + (3600 if i >= 20 else 0)
            stamp = kar_stamp(t)
            rows.append((i + 1, stamp, 22.0 + (i % 4) * 0.1, 50.0 + i % 3, 22.0, i // 7 % 2,
                         "KAR_1" if 10 <= i < 15 else ""))
        table = os.path.join(self.folder, "table.csv")
        with open(table, "w", encoding="utf-8") as f:
            f.write("record,stamp,return air (°C),humidity (%),setpoint (°C),compressor,"
                    "alarms set\n")
            for row in rows:
                f.write(",".join(str(c) for c in row) + "\n")
        plot = os.path.join(self.folder, "plot.svg")
        done = subprocess.run(["/usr/bin/python3", os.path.join(HELPERS, "kar-plot.py"), table,
                               plot, "720x600", "title", "svg"], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(plot, encoding="utf-8") as f:
            plotted = f.read()

        events = [{"event": "report", "live": False},
                  {"event": "report_unit", "unit": 0, "file": "h.bin"}]
        for number, stamp, air, humidity, setpoint, compressor, alarm in rows:
            fields = [("return air", "°C", air), ("humidity", "%", humidity),
                      ("setpoint", "°C", setpoint), ("compressor", "", compressor)]
            events.append({"event": "record", "unit": 0, "source": "history",
                           "round": number, "stamp": stamp, "alarms_reported": 66,
                           "fields": [{"name": "f%d" % k, "label": label, "unit": unit,
                                       "scaled": value, "shown": str(value)}
                                      for k, (label, unit, value) in enumerate(fields)]})
            if alarm:
                events.append({"event": "alarm", "unit": 0, "round": number, "key": alarm,
                               "text": "报警", "level": 1})
        path = os.path.join(self.folder, "events")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(json.dumps(e, ensure_ascii=False) + "\n" for e in events))
        page = os.path.join(self.folder, "report.html")
        done = subprocess.run(["/usr/bin/python3", os.environ["KAR_RENDERER"], path, page],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(page, encoding="utf-8") as f:
            uri = re.search(r'src="data:image/svg\+xml;base64,([^"]+)"', f.read()).group(1)
        reported = base64.b64decode(uri).decode("utf-8")

        drawn = drawing_ids(plotted)
        self.assertEqual(drawing_ids(reported), drawn)
        # two panels (°C and %), three series, both strips
        self.assertEqual(drawn, ["alarms", "legend-0", "legend-1", "panel-0", "panel-1",
                                 "series-0", "series-1", "series-2", "switches"])


def kar_stamp(t):
    import datetime
    return datetime.datetime.utcfromtimestamp(t).strftime("%Y-%m-%d %H:%M:%S")


def drawing_ids(svg):
    return sorted(set(re.findall(r'id="((?:panel|series|legend)-\d+|switches|alarms)"', svg)))


if __name__ == "__main__":
    unittest.main()
