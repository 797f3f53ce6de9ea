#!/usr/bin/python3
"""kar_plotting, the drawing kar-plot.py and kar-report.py share, and the reduction of a
history's series that kar-bench does (reference_timeline: its Python form): a long series is
reduced to a few points per column and keeps every extreme and every gap; a short span gets a minute's
axis; switches and alarms are step strips; both helpers draw one history the same way; and
kar-bench plot's own reduction of a history is this one.

Environment (tests/report/CMakeLists.txt): KAR_RENDERER (kar-report.py, beside kar-bench and
its modules), KAR_BENCH, KAR_GATHER (the gathering kar-bench report does of its events).
"""
import base64
import csv
import io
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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_timeline  # noqa: E402

COLUMNS = 500
DAY = 86400.0
PAUSE = 600.0
START = 1767225600.0  # 2026-01-01 00:00:00


def timeline_of(times_values, columns=COLUMNS):
    timeline = reference_timeline.Timeline(columns)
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


    def test_the_axis_gives_the_period_and_names_the_records_left_off(self):
        # kar-bench breaks the lines at the clock's breaks (tests/kar_bench/history_clock_test)
        # and hands over the stamps it left off the axis
        timeline = timeline_of((START + 60 * i, 20.0) for i in range(4))
        timeline.left_off, timeline.left_off_count = ["2000-01-01 00:00:00"], 1
        fig = kar_plotting.draw(timeline, 720, None)
        self.assertEqual("2026-01-01 00:00:00 to 2026-01-01 00:03:00 (the unit's clock)\n"
                         "1 record left off: 2000-01-01 00:00:00 cannot be right",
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
        timeline = reference_timeline.Timeline(COLUMNS)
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


class Readable(unittest.TestCase):
    """What a reader of the plot must be able to see: every record, every name whole and inside
    the image, each of many alarms on a row of its own."""

    def tearDown(self):
        import matplotlib.pyplot as plt
        plt.close("all")

    def test_a_record_alone_between_two_pauses_is_drawn_as_a_mark(self):
        # 100 records (too many to mark each), the 51st alone between two pauses of 10 min
        times = [START + 10 * i + (600 if i >= 50 else 0) + (600 if i >= 51 else 0)
                 for i in range(100)]
        fig = kar_plotting.draw(timeline_of((t, 20.0 + i % 3) for i, t in enumerate(times)),
                                720, None)
        marks = [line for line in fig.axes[0].get_lines() if line.get_gid() == "lone"]
        self.assertEqual(len(marks), 1, "the lone record is not marked")
        (x,), (y,) = marks[0].get_data()
        self.assertAlmostEqual(x * DAY, times[50], places=0)
        self.assertEqual(y, 20.0 + 50 % 3)
        self.assertEqual(marks[0].get_marker(), "o")

    def test_legends_and_strip_labels_are_whole_and_inside_an_image_of_the_size_asked(self):
        long = "compressor 2 discharge pressure of the second cooling circuit, after the valve"
        word = "CompressorTwoDischargePressureSensorReadingAtTheOutletValve"
        chinese = "回风温度传感器读数第二冷却回路出口阀门之后的压缩机排气压力"
        timeline = reference_timeline.Timeline(640)
        for i in range(40):
            t = START + 10 * i
            timeline.record(t)
            for k, name in enumerate((long, word, chinese)):
                timeline.value(name, "kPa", t, 200.0 * k + i)
            timeline.value("fan running (main fan contactor closed)", "", t, i // 4 % 2)
            timeline.alarms_set(t, {"KAR_3"} if 5 <= i < 12 else set())
        for width, height in ((640, 480), (1200, None)):
            with self.subTest(width=width):
                fig = kar_plotting.draw(timeline, width, height,
                                        texts={"KAR_3": "低压2报警 " + long})
                fig.canvas.draw()
                renderer = fig.canvas.get_renderer()
                if height:
                    self.assertEqual(tuple(fig.get_size_inches() * kar_plotting.DPI),
                                     (width, height))
                texts = [t for legend in fig.legends + [a.get_legend() for a in fig.axes]
                         if legend for t in legend.get_texts()]
                texts += [t for a in fig.axes if a.get_gid() in ("switches", "alarms")
                          for t in a.get_yticklabels()]
                shown = {t.get_text().replace("\n", " ") for t in texts}
                shown |= {t.get_text().replace("\n", "") for t in texts}
                for name in (long, word, chinese, "fan running (main fan contactor closed)",
                             "KAR_3 低压2报警 " + long):
                    self.assertIn(name, shown, "a name is not whole")
                for t in texts:
                    box = t.get_window_extent(renderer)
                    self.assertLessEqual(box.x1, width, "%r passes the right edge" % t.get_text())
                # a legend stands right of its panel, never over it
                for ax in fig.axes:
                    if ax.get_legend():
                        self.assertGreater(ax.get_legend().get_window_extent(renderer).x0,
                                           ax.get_window_extent(renderer).x1)

    def test_66_alarms_each_keep_a_legible_row_or_are_listed(self):
        timeline = reference_timeline.Timeline(720)
        keys = ["KAR_%d" % k for k in range(66)]
        for i in range(60):
            t = START + 10 * i
            timeline.record(t)
            timeline.value("temperature", "°C", t, 20.0 + i % 5)
            # half of them stand throughout, the others rise and clear
            timeline.alarms_set(t, {k for n, k in enumerate(keys) if n % 2 or i % 12 < 6})
        texts = {k: "报警 %s" % k for k in keys}
        for width, height, tallest in ((720, None, 720 * 245 // 186), (1200, None, None),
                                       (1200, 700, None)):
            with self.subTest(size=(width, height)):
                fig = kar_plotting.draw(timeline, width, height, texts=texts, tallest=tallest)
                fig.canvas.draw()
                renderer = fig.canvas.get_renderer()
                if tallest:  # printed at the page's width, not shrunk to fit its height
                    self.assertLessEqual(fig.get_size_inches()[1] * kar_plotting.DPI, tallest)
                strips = [a for a in fig.axes if a.get_gid() == "alarms"]
                labels = [t for a in strips for t in a.get_yticklabels()]
                self.assertGreater(len(labels), 0, "no alarm strip drawn")
                boxes = sorted((t.get_window_extent(renderer) for t in labels),
                               key=lambda b: b.y0)
                for low, high in zip(boxes, boxes[1:]):
                    self.assertLessEqual(low.y1, high.y0, "alarm labels overlap")
                for t in labels:
                    self.assertGreaterEqual(t.get_fontsize(), 8)
                listed = [t.get_text() for t in fig.texts if t.get_gid() == "alarms-listed"]
                told = " ".join([t.get_text() for t in labels] + listed)
                told = told.replace("\n", " ")
                for k in keys:
                    self.assertRegex(told, r"\b%s 报警 %s\b" % (k, k))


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
        table = os.path.join(self.folder, "timeline.json")
        header = ["record", "stamp", "return air (°C)", "humidity (%)", "setpoint (°C)",
                  "compressor", "alarms set"]
        meanings = [("return air", "°C"), ("humidity", "%"), ("setpoint", "°C"),
                    ("compressor", "")]
        timeline = timeline_json(table_timeline(header, rows, 720, meanings))
        timeline["alarms"][0]["text"] = "报警"
        with open(table, "w", encoding="utf-8") as f:
            json.dump(timeline, f)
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
        text = "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in events)
        gathered = subprocess.run([os.environ["KAR_GATHER"]], input=text.encode("utf-8"),
                                  capture_output=True, check=True).stdout
        with open(path, "wb") as f:
            f.write(gathered)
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


class GatheredInKarBench(unittest.TestCase):
    """kar-bench plot gathers and reduces a history (with gaps, switches and an alarm) itself,
    exactly as reference_timeline reduces the history's table: the image is the same as the one
    drawn from the table."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kar-plotting-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_the_plot_of_a_history_is_the_one_its_table_draws(self):
        bench = os.environ["KAR_BENCH"]
        history = os.path.join(self.folder, "h.bin")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "benchmarks", "make_history.py"),
                        history, "3000", "10"], check=True)
        fields = os.path.join(SOURCE, "examples", "field-map.json")
        plot = os.path.join(self.folder, "plot.svg")
        done = subprocess.run([bench, "--fields", fields, "plot", history, "-o", plot,
                               "--size", "1000x600"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        table = subprocess.run([bench, "--fields", fields, "decode", "--csv", history],
                               capture_output=True, text=True, check=True).stdout
        rows = list(csv.reader(io.StringIO(table)))
        mapped = [i for i, name in enumerate(rows[0])
                  if i < 2 or i == len(rows[0]) - 1 or not ELEMENT.match(name)]
        rows = [[row[i] for i in mapped] for row in rows]
        # the names and units are the field map's; the alarms' texts those decode tells
        with open(fields, encoding="utf-8") as f:
            meanings = [(m["name"], m.get("unit", "")) for m in json.load(f).values()]
        texts = {}
        for line in subprocess.run([bench, "--fields", fields, "decode", "--json", history],
                                   capture_output=True, text=True, check=True).stdout.split("\n"):
            event = json.loads(line) if line else {}
            if event.get("event") == "alarm":
                texts[event["key"]] = event["text"]
        import matplotlib
        matplotlib.use("Agg")
        matplotlib.rcParams["svg.fonttype"] = "none"
        fig = kar_plotting.draw(table_timeline(rows[0], rows[1:], 1000, meanings), 1000, 600,
                                "unit at address 1, port /dev/ttyS1, data id 7: 3,000 records",
                                texts=texts)
        drawn = os.path.join(self.folder, "drawn.svg")
        fig.savefig(drawn, dpi=kar_plotting.DPI, format="svg",
                    metadata={"Creator": "kar-bench plot"})
        same = subprocess.run(["/usr/bin/python3",
                               os.path.join(SOURCE, "benchmarks", "same_documents.py"), plot,
                               drawn], capture_output=True, text=True)
        self.assertEqual(same.returncode, 0, same.stderr)


    def plot(self, field_map, image):
        history = os.path.join(self.folder, "h.bin")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "benchmarks", "make_history.py"),
                        history, "300", "10"], check=True)
        fields = os.path.join(self.folder, "fields.json")
        with open(fields, "w", encoding="utf-8") as f:
            json.dump(field_map, f, ensure_ascii=False)
        return subprocess.run([os.environ["KAR_BENCH"], "--fields", fields, "plot", history,
                               "-o", image], capture_output=True, text=True)

    def test_a_name_that_ends_in_parentheses_is_a_name_not_a_unit(self):
        svg = os.path.join(self.folder, "plot.svg")
        done = self.plot({"switch_state[1]": {"name": "fan running (main fan contactor closed)"},
                          "analog[0]": {"name": "回风温度 (sensor B)", "unit": "°C",
                                        "scale": 0.1}}, svg)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "", "a warning on the terminal")
        with open(svg, encoding="utf-8") as f:
            drawn = f.read()
        # the switch is drawn as one, in the strip; the value's unit is the map's
        switches = drawn.index('id="switches"')
        self.assertGreater(drawn.index(">fan running (main fan contactor closed)<"), switches)
        self.assertNotIn(">main fan contactor closed<", drawn)
        self.assertNotIn(">sensor B<", drawn)
        self.assertIn(">°C<", drawn)
        self.assertIn(">回风温度 (sensor B)<", drawn)

    def test_a_name_no_font_can_draw_is_refused_naming_the_font_it_needs(self):
        png = os.path.join(self.folder, "plot.png")
        done = self.plot({"analog[0]": {"name": "flow \U000F0001", "unit": "m3/h"}}, png)
        self.assertEqual(done.returncode, 8, done.stderr)  # as without matplotlib
        self.assertIn("fonts-wqy-microhei", done.stderr)
        self.assertNotIn("Glyph", done.stderr)
        self.assertFalse(os.path.exists(png))


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ELEMENT = re.compile(r"^(device_id|\w+\[\d+\])$")


def table_timeline(header, rows, columns, meanings=None):
    """The timeline of a table as decode --csv writes one, the mapped columns only: how
    kar-plot.py read the history before kar-bench reduced it. meanings: each column's name and
    unit, as the field map gives them (else the header's name, without a unit)."""
    alarm_col = len(header) - 1
    by_column = {name + (" (%s)" % unit if unit else ""): (name, unit)
                 for name, unit in meanings or ()}
    names = [by_column.get(name, (name, "")) for name in header[2:alarm_col]]
    timeline = reference_timeline.Timeline(columns)
    for row in rows:
        t = reference_timeline.seconds_of(str(row[1]))
        if t is None:
            t = float(row[0])
        timeline.record(t)
        for (name, unit), text in zip(names, row[2:alarm_col]):
            timeline.value(name, unit, t, float(text))
        timeline.alarms_set(t, set(str(row[alarm_col]).split()))
    return timeline


def timeline_json(timeline):
    """A timeline as kar-bench hands it to kar-plot.py."""
    def series(s):
        return {"name": s.name, "unit": s.unit, "binary": s.binary,
                "buckets": [[b[1]] + [x for point in b[2:6] for x in point] for b in s.buckets]}
    return {"first": timeline.first, "last": timeline.last,
            "series": [series(s) for s in timeline.series.values()],
            "alarms": [series(timeline.alarms[k]) for k in sorted(timeline.alarms)],
            "left_off": timeline.left_off, "left_off_count": timeline.left_off_count}


def kar_stamp(t):
    import datetime
    return datetime.datetime.utcfromtimestamp(t).strftime("%Y-%m-%d %H:%M:%S")


def drawing_ids(svg):
    return sorted(set(re.findall(r'id="((?:panel|series|legend)-\d+|switches|alarms)"', svg)))


if __name__ == "__main__":
    unittest.main()
