#!/usr/bin/python3
"""A history's clock read as it is, through kar-bench decode, plot and report: a stamp that goes
back an hour, a month with no record and a stamp of 2000 are named at their record; the plot
breaks its lines there and leaves the stamp of 2000 off its axis, naming it; the report gives
the period the records cover and counts no alarm's standing time across the gap or the step
back.

Environment (tests/report/CMakeLists.txt): KAR_BENCH.
"""
import calendar
import csv
import io
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

ENV = os.environ
START = calendar.timegm((2026, 11, 1, 0, 0, 0))
KAR_0 = (78 + 1, 2)  # alarm_bits[1] bit 1: high pressure, circuit 1


def stamps():
    """Thirteen records a minute apart: the clock set back an hour at record 5, a stamp of 2000
    at record 7, a month with no record before record 10."""
    first = [START + 60 * i for i in range(4)]
    back = [first[-1] + 60 - 3600 + 60 * i for i in range(4)]
    month = [back[-1] + 31 * 86400 + 60 * i for i in range(4)]
    return first + back[:2] + [calendar.timegm((2000, 1, 1, 0, 0, 0))] + back[2:] + month


def record(t):
    r = bytearray(95)
    struct.pack_into("<I", r, 0, 7)
    struct.pack_into("<H", r, 4, 235)  # analog[0]
    r[KAR_0[0]] = KAR_0[1]
    g = time.gmtime(t)
    r[88:95] = bytes([g.tm_year >> 8, g.tm_year & 255, g.tm_mon, g.tm_mday, g.tm_hour,
                      g.tm_min, g.tm_sec])
    return bytes(r)


def text(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))


class HistoryClock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-history-clock-")
        cls.history = os.path.join(cls.folder, "h.bin")
        with open(cls.history, "wb") as f:
            f.write(b"".join(record(t) for t in stamps()))
        cls.fields = os.path.join(cls.folder, "fields.json")
        with open(cls.fields, "w") as f:
            json.dump({"analog[0]": {"name": "return air", "unit": "°C", "scale": 0.1}}, f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def bench(self, *args):
        done = subprocess.run([ENV["KAR_BENCH"], "--fields", self.fields, *args, "--raw",
                               self.history], cwd=self.folder, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def test_decode_names_each_odd_stamp_at_its_record(self):
        s = stamps()
        notes = {
            5: "the stamp goes back 59 min from the record before (%s)" % text(s[3]),
            7: "the stamp 2000-01-01 00:00:00 cannot be right (before 2001); it is left out "
               "of the times",
            10: "a gap of 31 d after the record before (%s), where records came every 1 min"
                % text(s[8]),
        }
        out = self.bench("decode").stdout
        for number, note in notes.items():
            # after its record, before the next
            at = out.index("history record %d " % number)
            self.assertIn("record %d: %s" % (number, note),
                          out[at:out.index("history record %d " % (number + 1))])
        self.assertEqual(len([l for l in out.splitlines() if l.startswith("record ")]), len(notes))

        table = self.bench("decode", "--csv")
        rows = list(csv.reader(io.StringIO(table.stdout)))
        self.assertEqual(rows[0][:2], ["record", "stamp"])
        self.assertEqual(rows[0][-1], "alarms set")  # the table's head as it was
        self.assertEqual(len(rows), 1 + len(s))
        self.assertEqual(table.stderr.splitlines(),
                         ["kar-bench: history %s: record %d: %s" % (self.history, n, note)
                          for n, note in notes.items()])

        lines = [json.loads(line) for line in self.bench("decode", "--json").stdout.splitlines()]
        clocks = [(line["round"], line.get("clock"), line.get("clock_s")) for line in lines
                  if line["event"] == "record" and "clock" in line]
        self.assertEqual(clocks, [(5, "back", 3540), (7, "impossible", 0),
                                  (10, "gap", 31 * 86400)])

    def test_the_plot_labels_its_period_from_the_data_and_names_the_stamp_left_off(self):
        image = os.path.join(self.folder, "plot.svg")
        self.bench("plot", "-o", image, "--overwrite")
        with open(image, encoding="utf-8") as f:
            svg = f.read()
        s = stamps()
        period = "%s to %s (the unit's clock)" % (text(min(t for t in s if t > START - 86400)),
                                                  text(s[-1]))
        self.assertIn(period, svg)
        self.assertIn("1 record left off: 2000-01-01 00:00:00 cannot be right", svg)
        self.assertNotIn(">2000<", svg)  # no axis of 27 years

    def test_the_report_gives_the_period_and_counts_no_time_across_the_clocks_breaks(self):
        page = os.path.join(self.folder, "report.html")
        self.bench("report", "-o", page, "--overwrite")
        with open(page, encoding="utf-8") as f:
            html = f.read()
        s = stamps()
        self.assertIn("<th>Records</th><td>%s to %s (the unit's clock)" % (text(s[0]), text(s[-1])),
                      html)
        self.assertIn("1 gap, 1 step back, 1 stamp that cannot be right", html.replace(
            "1 step back, 1 gap", "1 gap, 1 step back"))
        for number in (5, 7, 10):
            self.assertRegex(html, r"<td class=\"num\">%d</td><td>%s</td>" % (
                number, text(s[number - 1])))
        # KAR_0 stood at every record: 3 min, the step back, 1 min, 1 min around the stamp of
        # 2000, 1 min, the gap, 3 min
        row = html[re.search(r"<td[^>]*>KAR_0</td>", html).start():]
        self.assertIn('<td>still set</td><td class="num">9 min</td>', row[:row.index("</tr>")])


if __name__ == "__main__":
    unittest.main()
