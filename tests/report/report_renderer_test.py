#!/usr/bin/python3
"""kar-report.py, the report's renderer, on events written here as kar-bench's commands write
them: the fit verdict, the fields' latest, least and greatest values, when alarms rose and
cleared, and every text that reaches the page escaped.

Environment (tests/report/CMakeLists.txt): KAR_RENDERER, KAR_GATHER (the gathering kar-bench
report does of its poll's events).
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

RENDERER = os.environ["KAR_RENDERER"]
sys.path.insert(0, os.path.dirname(RENDERER))
from kar_helper_exits import NOT_FIT  # noqa: E402  (beside the renderer)
MARKUP = "<script>x</script></style><b>"


def head(live=True, **extra):
    line = {"event": "report", "live": live, "site": "site", "started": "2026-12-18 10:00:00 +0000",
            "bench": "kar-bench 1.1.0", "fields": "map.json"}
    if live:
        line.update(port="/dev/ttyUSB0", baud=9600, rounds=2, with_control=False, settings="",
                    reply_timeout_ms=1000, plugin={"path": "/x/kar.so", "build_id": "ab12"})
    line.update(extra)
    return line


def unit(index=0, address=1, **extra):
    return dict({"event": "report_unit", "unit": index, "address": address, "data_id": 1,
                 "port": "/dev/ttyUSB0", "baud": 9600, "history": "h.bin"}, **extra)


def probes(index=0, bad=None):
    """The five probe events and the verdict of a unit; bad: the CID2 whose reply is not taken."""
    lines = []
    for cid2 in ("0x42", "0x43", "0x47", "0x82", "0x85"):
        good = cid2 != bad
        lines.append({"event": "probe", "unit": index, "request": cid2, "ver": "0x21",
                      "rtn": "0x00", "info_bytes": 30, "taken": good, "latency_ms": 80,
                      "echo": False, "good": good, "verdict": "good" if good else "not taken"})
    lines.append({"event": "verdict", "unit": index, "good": bad is None, "text": "verdict"})
    return lines


def record(index, round_, stamp, temperature, alarms=(), label="return air temperature",
           unit_text="°C"):
    """A record with one mapped field, followed by its alarm lines."""
    lines = [{"event": "record", "unit": index, "source": "poll", "round": round_, "stamp": stamp,
              "alarms_reported": 66,
              "fields": [{"name": "device_id", "value": 1},
                         {"name": "analog[0]", "value": temperature, "label": label,
                          "unit": unit_text, "scaled": temperature / 10,
                          "shown": "%.1f %s" % (temperature / 10, unit_text)}]}]
    for key in alarms:
        lines.append({"event": "alarm", "unit": index, "round": round_, "key": key, "level": 1,
                      "text": "报警 " + key, "gloss": "gloss of " + key, "value": True,
                      "gravity": GRAVITY.get(key, OTHERS), "danger": key in DANGER})
    return lines


# as kar-bench ranks them: fire and smoke the gravest, a danger to the room
GRAVITY = {"KAR_18": 0, "KAR_17": 1, "KAR_0": 19}
OTHERS = 29
DANGER = {"KAR_18", "KAR_17"}


def summary(index=0, rounds=2, lost=None):
    return {"event": "summary", "unit": index, "rounds": rounds, "published": rounds,
            "lost": lost or {}}


class Rendered:
    """The page rendered from events, with its text as a browser shows it and its tags."""

    def __init__(self, folder, events):
        path = os.path.join(folder, "events")
        gather(events, path)
        out = os.path.join(folder, "report.html")
        done = subprocess.run(["/usr/bin/python3", RENDERER, path, out], capture_output=True,
                              text=True)
        self.status, self.err = done.returncode, done.stderr
        with open(out, encoding="utf-8") as f:
            self.html = f.read()
        parser = PageText()
        parser.feed(self.html)
        self.text = " ".join(" ".join(parser.texts).split())
        self.tags = parser.tags


def gather(events, path):
    """Writes the events to path as a live report hands them to its renderer: the records,
    alarms and lost rounds of each unit gathered by kar-bench's own gathering (KAR_GATHER)."""
    text = "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in events)
    done = subprocess.run([os.environ["KAR_GATHER"]], input=text.encode("utf-8"),
                          capture_output=True, check=True)
    with open(path, "wb") as f:
        f.write(done.stdout)


class PageText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.texts, self.tags, self.in_style = [], [], False

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        self.in_style = tag == "style"

    def handle_endtag(self, tag):
        self.in_style = False

    def handle_data(self, data):
        if not self.in_style:
            self.texts.append(data)


class RendererTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kar-report-renderer-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def render(self, events):
        return Rendered(self.folder, events)

    def test_a_unit_is_fit_only_when_every_request_is_taken_no_round_lost_and_control_done(self):
        # one unit a case, each with its own address, in one page for each --with-control
        def good_run(i):
            return record(i, 1, "2026-12-18 10:00:01", 235)

        def control(i, good):
            return {"event": "probe", "unit": i, "request": "0x49", "control_code": 106,
                    "good": good, "verdict": "carried out" if good else "refused with RTN 0x05"}

        lost = {"event": "lost", "round": 2, "cause": "no reply", "reason": "nothing"}
        cases = {
            False: [
                ("all good", lambda i: [*probes(i), *good_run(i), summary(i)], None),
                # once at the probe, then every round published: named, and no fault
                ("a reply not taken at the probe",
                 lambda i: [*probes(i, bad="0x47"), *good_run(i), summary(i)], None),
                # and a round lost after it: the fault recurs
                ("a reply not taken, a round lost",
                 lambda i: [*probes(i, bad="0x47"), *good_run(i), dict(lost, unit=i),
                            summary(i, lost={"no reply": 1})], "CID2 0x47: not taken"),
                ("a round lost",
                 lambda i: [*probes(i), *good_run(i), dict(lost, unit=i),
                            summary(i, lost={"no reply": 1})], "1 of 2 rounds lost"),
                ("not probed", lambda i: [*good_run(i), summary(i)], "not probed"),
                ("nothing published", lambda i: [*probes(i), summary(i)],
                 "no record published"),
                ("the run failed",
                 lambda i: [*probes(i), *good_run(i),
                            {"event": "error", "unit": i, "text": "port failed", "status": 5}],
                 "port failed"),
            ],
            True: [
                ("control done", lambda i: [*probes(i), control(i, True), *good_run(i),
                                            summary(i)], None),
                ("control refused", lambda i: [*probes(i), control(i, False), *good_run(i),
                                               summary(i)],
                 "control code 106: refused with RTN 0x05"),
                ("control not tried", lambda i: [*probes(i), *good_run(i), summary(i)],
                 "the setpoint requests were not tried"),
            ],
        }
        pages = {}
        for with_control, units in cases.items():
            events = [head(with_control=with_control)]
            for i, (_, events_of, _) in enumerate(units):
                events += [unit(i, address=i + 1), *events_of(i)]
            page = self.render(events)
            self.assertEqual(page.status, NOT_FIT, page.err)
            pages[with_control] = page
            for i, (name, _, reason) in enumerate(units):
                with self.subTest(name):
                    if reason is None:
                        self.assertIn("Unit at address %d: The line: fit : it works with the "
                                      "plug-in" % (i + 1), page.text)
                    else:
                        self.assertRegex(page.text, r"Unit at address %d: The line: not fit "
                                         r"\([^)]*%s" % (i + 1, re.escape(reason)))
        # the probe's fault that the rounds did not repeat is named beside the verdict
        self.assertIn("fit : it works with the plug-in; one CID2 0x47 reply at the probe was "
                      "not taken; the 2 rounds after it published", pages[False].text)
        # every unit fit: the page is written with status 0
        page = self.render([head(), unit(), *probes(), *good_run(0), summary()])
        self.assertEqual(page.status, 0, page.err)

    def test_a_unit_is_not_judged_on_a_stopped_run_or_the_benchs_own_trouble(self):
        stopped = [head(rounds=10), unit(0, address=1), *probes(0),
                   *record(0, 1, "2026-12-18 10:00:01", 235), summary(0, rounds=1),
                   unit(1, address=2), *probes(1), {"event": "report_end", "interrupted": True}]
        page = self.render(stopped)
        self.assertEqual(page.status, 0, page.err)  # none is not fit
        self.assertIn("Unit at address 1: The line: not judged : stopped after 1 of 10 rounds",
                      page.text)
        self.assertIn("Unit at address 2: The line: not judged : stopped after 0 of 10 rounds",
                      page.text)
        self.assertIn("The run was stopped: no unit is judged", page.text)
        self.assertNotIn("fit", page.text.replace("not judged", ""))

        full = "history file h.bin: the record could not be stored: the disk holding /x is full"
        page = self.render([head(), unit(), *probes(), *record(0, 1, "2026-12-18 10:00:01", 235),
                            {"event": "error", "unit": 0, "text": full, "status": 6}])
        self.assertEqual(page.status, 0, page.err)
        self.assertIn("The line: not judged : the bench's own trouble, not the unit's: " + full,
                      page.text)
        self.assertIn("return air temperature 23.5 °C", page.text)  # what was seen so far

    def test_the_units_state_is_that_of_the_runs_end_as_heavy_as_the_lines_verdict(self):
        events = [head(), unit(), *probes()]
        events[-1]["unit_state"] = {"text": "no alarm standing; setpoints plausible"}
        events += record(0, 1, "2026-12-18 10:00:01", 235)
        events += record(0, 2, "2026-12-18 10:00:31", 235, alarms=["KAR_0", "KAR_18"])
        page = self.render(events + [summary()])
        self.assertEqual(page.status, 0, page.err)
        state = ("2 alarms standing at the end, the gravest first: KAR_18 报警 KAR_18 (gloss of "
                 "KAR_18), KAR_0 报警 KAR_0 (gloss of KAR_0) (at the start, by the probe: no "
                 "alarm standing; setpoints plausible)")
        self.assertIn("Unit at address 1: The line: fit : it works with the plug-in The unit: "
                      + state, page.text)
        # in the colour of its gravity, with the weight of the line's verdict
        self.assertIn('<span class="danger">' + state.replace("(", "(").split(" (gloss")[0],
                      page.html)
        self.assertRegex(page.html, r"\.danger \{[^}]*font-weight: bold")
        self.assertRegex(page.html, r"\.fit \{[^}]*font-weight: bold")

    def test_alarm_tables_put_the_gravest_first_then_the_keys_in_number_order(self):
        events = [head(), unit(), *probes()]
        events += record(0, 1, "2026-12-18 10:00:01", 235,
                         alarms=["KAR_0", "KAR_10", "KAR_2", "KAR_18", "KAR_17"])
        page = self.render(events + [summary(rounds=1)])
        table = page.text[page.text.index("Alarms (the gravest first"):]
        keys = re.findall(r"(KAR_\d+) 报警", table[:table.index("Alarm changes")])
        self.assertEqual(keys, ["KAR_18", "KAR_17", "KAR_0", "KAR_2", "KAR_10"])

    def test_the_units_clock_is_read_as_it_is(self):
        # an hour back at record 3, a month's gap at record 5, a stamp of 2000 at record 6;
        # KAR_0 stands throughout
        stamps = [("2026-11-01 00:00:00", None), ("2026-11-01 00:01:00", None),
                  ("2026-10-31 23:02:00", "back"), ("2026-10-31 23:03:00", None),
                  ("2026-12-01 23:03:00", "gap"), ("2000-01-01 00:00:00", "impossible"),
                  ("2026-12-01 23:04:00", None)]
        events = [head(live=False), unit(history=None, file="h.bin")]
        for number, (stamp, clock) in enumerate(stamps, 1):
            lines = record(0, number, stamp, 235, alarms=["KAR_0"])
            lines[0]["source"] = "history"
            if clock:
                lines[0].update(clock=clock, clock_s=1, clock_note="note of record %d" % number)
            events += lines
        page = self.render(events)
        self.assertEqual(page.status, 0, page.err)
        # the period the records cover, apart from when the report was made
        self.assertIn("Report made 2026-12-18 10:00:00 +0000", page.text)
        self.assertIn("Records 2026-11-01 00:00:00 to 2026-12-01 23:04:00 (the unit's clock)",
                      page.text)
        self.assertIn("The unit's clock 1 step back, 1 gap, 1 stamp that cannot be right.",
                      page.text)
        for number in (3, 5, 6):
            self.assertIn("%d %s note of record %d" % (number, stamps[number - 1][0], number),
                          page.text)
        # a minute before the step back, one after it, one after the gap (across the stamp of
        # 2000): no time across either
        self.assertIn("set at the first record still set 3 min", page.text)

    def test_fields_show_the_latest_least_and_greatest_value_of_the_run(self):
        events = [head(), unit(), *probes()]
        for round_, value in enumerate((240, 215, 262, 250), 1):
            events += record(0, round_, "2026-12-18 10:00:0%d" % round_, value)
        # the record reloaded from the history is of an earlier run: not counted
        events.append(dict(record(0, 0, "2026-12-17 09:00:00", 999)[0], source="cache"))
        page = self.render(events + [summary(rounds=4)])
        self.assertIn("return air temperature 25.0 °C 21.5 °C 26.2 °C", page.text)
        self.assertNotIn("99.9", page.text)

    def test_alarms_show_how_often_they_rose_first_last_and_how_long_they_stood(self):
        events = [head(), unit(), *probes()]
        events += record(0, 1, "2026-12-18 10:00:01", 235, alarms=["KAR_0"])
        events += record(0, 2, "2026-12-18 10:00:02", 235, alarms=["KAR_0", "KAR_5"])
        events += record(0, 3, "2026-12-18 10:00:03", 235, alarms=["KAR_5"])
        events += record(0, 4, "2026-12-18 10:00:04", 235)
        events += record(0, 5, "2026-12-18 10:00:05", 235, alarms=["KAR_5"])
        events += record(0, 6, "2026-12-18 10:00:09", 235, alarms=["KAR_5"])
        page = self.render(events + [summary(rounds=6)])
        # key, text, level, times set (the first record's among them), first rose, last rose, last cleared, stood in all
        self.assertIn("KAR_0 报警 KAR_0 (gloss of KAR_0) 1 1 set at the first record "
                      "2026-12-18 10:00:03 2 s", page.text)
        self.assertIn("KAR_5 报警 KAR_5 (gloss of KAR_5) 1 2 2026-12-18 10:00:02 "
                      "2026-12-18 10:00:05 still set 6 s", page.text)
        self.assertIn("KAR_5 2026-12-18 10:00:02 rose KAR_5 2026-12-18 10:00:04 cleared "
                      "KAR_5 2026-12-18 10:00:05 rose", page.text)

    def test_an_alarm_of_a_history_clears_at_the_first_record_without_it(self):
        # decode tells of the alarms set only: a stored record without one has no alarm line
        events = [head(live=False), unit(history=None, file="h.bin")]
        for round_, alarms in enumerate((["KAR_0"], ["KAR_0"], [], ["KAR_0"], []), 1):
            lines = record(0, round_, "2026-12-18 10:00:0%d" % round_, 235, alarms=alarms)
            lines[0]["source"] = "history"
            if not alarms:
                del lines[0]["alarms_reported"]
            events += lines
        page = self.render(events)
        self.assertIn("KAR_0 报警 KAR_0 (gloss of KAR_0) 1 2 set at the first record "
                      "2026-12-18 10:00:04 2026-12-18 10:00:05 3 s", page.text)

    def test_tables_keep_their_size_however_long_the_history(self):
        # an alarm that rises and clears at every other record, and a round lost at each
        events = [head(), unit(), *probes()]
        for i in range(1, 1201):
            stamp = "2026-12-18 %02d:%02d:%02d" % (i // 3600, i // 60 % 60, i % 60)
            events += record(0, i, stamp, 200 + i % 7, alarms=["KAR_3"] if i % 2 else [])
            events.append({"event": "lost", "unit": 0, "round": 10000 + i, "cause": "no reply",
                           "reason": "nothing came back"})
        page = self.render(events + [summary(rounds=2400)])
        self.assertIn("KAR_3 报警 KAR_3 (gloss of KAR_3) 1 600 set at the first record "
                      "2026-12-18 00:19:59 2026-12-18 00:20:00 10 min", page.text)
        changes = re.findall(r"KAR_3 2026-12-18 [\d:]+ (?:rose|cleared)", page.text)
        self.assertEqual(len(changes), 50)
        self.assertTrue(changes[-1].endswith("00:20:00 cleared"), changes[-1])
        latest = ", ".join(str(10000 + i) for i in range(1151, 1201))
        self.assertIn("no reply 1200 10001 11200 %s nothing came back" % latest, page.text)
        self.assertNotIn("11150,", page.text)
        self.assertLess(len(page.html), 400000)

    def test_a_report_of_histories_says_what_needs_a_live_run_and_gives_no_verdict(self):
        events = [head(live=False), unit(history=None, file="kar-history-1.bin"),
                  *record(0, 1, "2026-12-18 10:00:01", 235)]
        page = self.render(events)
        self.assertEqual(page.status, 0, page.err)
        self.assertIn("The probe, the control checks, lost rounds and the fit verdict need a "
                      "live run", page.text)
        self.assertNotIn("fit", page.text.replace("the fit verdict", ""))
        self.assertIn("return air temperature 23.5 °C", page.text)

    def test_every_text_that_reaches_the_page_is_escaped(self):
        events = [head(site=MARKUP, fields=MARKUP, settings=MARKUP, with_control=True,
                       plugin={"path": MARKUP, "build_id": MARKUP}),
                  unit(port=MARKUP, history=MARKUP),
                  *probes(bad="0x42"),
                  {"event": "probe", "unit": 0, "request": "0x49", "control_code": 106,
                   "good": False, "verdict": MARKUP},
                  *record(0, 1, "2026-12-18 10:00:01", 235, alarms=["KAR_0"], label=MARKUP,
                          unit_text=MARKUP),
                  {"event": "lost", "unit": 0, "round": 2, "cause": MARKUP, "reason": MARKUP},
                  {"event": "note", "unit": 0, "text": MARKUP},
                  {"event": "note", "text": MARKUP},
                  {"event": "error", "text": MARKUP, "status": 5}]
        events[-6]["gloss"] = MARKUP
        page = self.render(events)
        # the markup is text, never a tag: one <style> (the page's own), no <script>, no <b>
        self.assertEqual([t for t, _ in page.tags if t in ("script", "b")], [])
        self.assertEqual([t for t, _ in page.tags].count("style"), 1)
        self.assertGreaterEqual(page.text.count(MARKUP), 12)

    def test_the_page_fetches_nothing_and_runs_nothing(self):
        page = self.render([head(), unit(), *probes(),
                            *record(0, 1, "2026-12-18 10:00:01", 235),
                            *record(0, 2, "2026-12-18 10:00:02", 240), summary()])
        policy = [a.get("content") for t, a in page.tags
                  if t == "meta" and a.get("http-equiv") == "Content-Security-Policy"]
        self.assertEqual(policy, ["default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                  "font-src data:"])
        # the page's own font, of the glyphs it holds
        fonts = re.findall(r"@font-face \{[^}]*src: url\(([^)]*)\)", page.html)
        self.assertEqual(len(fonts), 1)
        self.assertTrue(fonts[0].startswith("data:font/woff;base64,"), fonts[0][:40])
        sources = [a.get("src") or a.get("href") for t, a in page.tags
                   if a.get("src") or a.get("href")]
        self.assertTrue(sources)  # the plot
        for source in sources:
            self.assertTrue(source.startswith("data:image/svg+xml;base64,"), source[:40])


if __name__ == "__main__":
    unittest.main()
