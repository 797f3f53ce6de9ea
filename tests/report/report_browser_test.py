#!/usr/bin/python3
"""The commissioning report in a real browser. kar-sim plays a paced bus of three units, the one
at address 5 cutting its 0x43 replies short; kar-bench report probes and polls them for 10
rounds with a field map and a site text that both carry markup. Debian's chromium renders the
report to a PNG (kept for a person to look at) and prints it to PDF; pdftotext reads it back.
Units 1 and 2 have alarms set, whose texts are Chinese, and chromium runs where fontconfig sees
no CJK font (a fontconfig file of the test's own): the page carries the glyphs itself.
A second page, rendered from events made here, has tables that run across page breaks.

Environment (tests/report/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO, KAR_REPORT_PNG,
KAR_RENDERER, KAR_GATHER.
"""
import base64
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ENV = os.environ
CHROMIUM = "/usr/bin/chromium"
PLANTED_SITE = "Hall 3 <script>alert(1)</script> </style> end"
PLANTED_FIELD = "<script>alert(2)</script></style> flow"
FAULTY = 5
# a name without a space, wider than the page's table can hold
LONG_FIELD = "CompressorTwoDischargePressureSensorReadingAtTheOutletValveOfCircuitB"
# A4 within the page's margins (12 mm each side), in PDF points
PRINTABLE_PT = (12 / 25.4 * 72, (210 - 12) / 25.4 * 72)

# Each unit's data: one value at the start, another from 3 s on (the run takes longer), so that
# the latest value is not the first. The values shown are worked out here from the map below.
UNITS = {
    1: {"start": (235, 512, 7), "later": (262, 540, 8), "shown": ("26.2 °C", "54.0 %", "8")},
    2: {"start": (241, 498, 3), "later": (271, 555, 4), "shown": ("27.1 °C", "55.5 %", "4")},
    FAULTY: {"start": (220, 500, 1), "later": (230, 510, 2), "shown": None},
}
FIELD_MAP = {
    "analog[0]": {"name": "return air temperature", "unit": "°C", "scale": 0.1},
    "analog[1]": {"name": "return air humidity", "unit": "%", "scale": 0.1},
    "ext82[0]": {"name": PLANTED_FIELD},
    "analog[2]": {"name": LONG_FIELD, "unit": "kPa"},
}
NAMES = ("return air temperature", "return air humidity", PLANTED_FIELD)
# Alarms of every level, with the plug-in's Chinese texts; unit 5 reports no record.
ALARM_BITS = [0xFF, 0x80, 0x30, 0x01, 0x01, 0x04, 0, 0, 0, 0x20]
# Fonts of Latin faces only: what a reader without a CJK font has.
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>%s</cachedir></fontconfig>
"""


def scenario(values):
    analog_0, analog_1, ext82_0 = values
    return {"analog": [analog_0, analog_1] + [0] * 13, "ext82": [ext82_0] + [0] * 12,
            "alarm_bits": ALARM_BITS}


def latin_fonts_only(folder):
    """The environment of a reader whose fontconfig knows no CJK font."""
    conf = os.path.join(folder, "fonts.conf")
    with open(conf, "w") as f:
        f.write(FONTS_CONF % os.path.join(folder, "fontcache"))
    env = dict(ENV, FONTCONFIG_FILE=conf)
    cjk = subprocess.run(["fc-list", ":lang=zh"], env=env, capture_output=True, text=True)
    if cjk.returncode != 0 or cjk.stdout.strip():
        raise AssertionError("fontconfig still sees a CJK font: %s" % cjk.stdout)
    return env


def chromium(folder, profile, *args, page="site.html"):
    """Runs headless chromium on a page, where fontconfig knows no CJK font; returns its log
    lines."""
    command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               "--user-data-dir=" + os.path.join(folder, profile), "--enable-logging=stderr",
               *args, "file://" + os.path.join(folder, page)]
    if os.geteuid() == 0:
        command.insert(2, "--no-sandbox")
    done = subprocess.run(command, capture_output=True, text=True, timeout=40,
                          env=latin_fonts_only(folder))
    if done.returncode != 0:
        raise AssertionError("chromium failed (%d): %s" % (done.returncode, done.stderr))
    return done.stderr.splitlines()


def pdf_text(pdf, page=None, raw=False):
    """The PDF's text: laid out as on the page, or raw, in the order it was written (a table
    cell's lines one after the other)."""
    args = ["pdftotext", "-raw" if raw else "-layout", "-enc", "UTF-8"]
    if page is not None:
        args += ["-f", str(page), "-l", str(page)]
    return subprocess.run(args + [pdf, "-"], capture_output=True, text=True,
                          check=True).stdout


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


class ReportInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-report-browser-")
        folder = cls.folder
        sim_args = [ENV["KAR_SIM"], "--pace", "--address", "1,2,%d" % FAULTY,
                    "--link", os.path.join(folder, "line"),
                    "--fault", "short", "--fault-cid2", "43", "--fault-address", str(FAULTY)]
        for address, unit in UNITS.items():
            path = os.path.join(folder, "unit%d.json" % address)
            document = scenario(unit["start"])
            document["steps"] = [dict(scenario(unit["later"]), after_s=3)]
            with open(path, "w") as f:
                json.dump(document, f)
            sim_args += ["--scenario", "%d=%s" % (address, path)]
        with open(os.path.join(folder, "map.json"), "w", encoding="utf-8") as f:
            json.dump(FIELD_MAP, f)
        cls.sim = subprocess.Popen(sim_args, stdout=subprocess.PIPE, text=True)
        cls.sim.stdout.readline()  # "pty PATH": the link is there

        env = dict(ENV, KAR_LOCK_DIR=folder)
        cls.bench = subprocess.run(
            [ENV["KAR_BENCH"], "--port", os.path.join(folder, "line"), "--plugin", ENV["KAR_SO"],
             "--address", "1,2,%d" % FAULTY, "report", "-o", os.path.join(folder, "site.html"),
             "--rounds", "10", "--interval", "0", "--reply-timeout", "300",
             "--site", PLANTED_SITE, "--fields", os.path.join(folder, "map.json")],
            cwd=folder, env=env, capture_output=True, text=True, timeout=40)
        cls.sim.terminate()
        cls.sim.wait(10)
        if not os.path.exists(os.path.join(folder, "site.html")):
            raise AssertionError("no report: %s" % cls.bench.stderr)

        png = os.path.join(folder, "site.png")
        cls.log = chromium(folder, "profile-png", "--window-size=1000,1800", "--screenshot=" + png)
        shutil.copyfile(png, ENV["KAR_REPORT_PNG"])
        cls.pdf = os.path.join(folder, "site.pdf")
        cls.log += chromium(folder, "profile-pdf", "--no-pdf-header-footer",
                            "--print-to-pdf=" + cls.pdf)
        cls.text = pdf_text(cls.pdf)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_report_is_written_and_a_unit_not_fit_is_its_exit(self):
        self.assertEqual(self.bench.returncode, 1, self.bench.stderr)

    def test_the_browser_loads_it_without_a_console_line_or_a_fetch(self):
        # a script run, a policy violation or anything fetched leaves a line of these
        bad = [line for line in self.log if "CONSOLE" in line or "net::ERR" in line]
        self.assertEqual(bad, [])
        with open(ENV["KAR_REPORT_PNG"], "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_each_unit_is_named_with_the_lines_verdict_and_its_own_state(self):
        for address in UNITS:
            verdict = "not fit" if address == FAULTY else "fit"
            # the unit's state on a line of its own, before the next unit
            self.assertRegex(self.text, r"(?s)Unit at address %d:\s+The line: %s\b"
                             r"((?!Unit at).)*\n\s*The unit: " % (address, verdict))

    def test_each_field_shows_its_latest_value(self):
        for address, unit in UNITS.items():
            if unit["shown"] is None:
                continue
            section = self.section(address)
            for name, latest in zip(NAMES, unit["shown"]):
                # the latest value is the first after the name: latest, minimum, maximum
                self.assertRegex(section, re.escape(name) + r"\s+" + re.escape(latest) + r"\s",
                                 "address %d" % address)

    def section(self, address):
        """The unit's section: from its heading to the next unit's."""
        headings = list(re.finditer(r"^\s*Unit at address (\d+)\s*$", self.text, re.M))
        for here, after in zip(headings, headings[1:] + [None]):
            if int(here.group(1)) == address:
                return self.text[here.start():after.start() if after else None]
        raise AssertionError("no section of address %d" % address)

    def test_markup_in_the_site_and_a_field_name_shows_as_text(self):
        self.assertIn(PLANTED_SITE, self.text)
        self.assertIn(PLANTED_FIELD, self.text)

    def test_every_alarm_text_prints_in_the_pages_own_font(self):
        texts = set()
        for address in UNITS:
            if address == FAULTY:
                continue
            decoded = subprocess.run(
                [ENV["KAR_BENCH"], "decode", "--json", "kar-history-%d-%d.bin" % (address, address)],
                cwd=self.folder, capture_output=True, text=True, check=True).stdout
            texts |= {json.loads(line)["text"] for line in decoded.splitlines()
                      if json.loads(line)["event"] == "alarm"}
        self.assertTrue(texts)
        # a table cell may wrap a long text: the words are whole, the lines are the PDF's
        printed = "".join(pdf_text(self.pdf, raw=True).split())
        for text in texts:
            self.assertIn("".join(text.split()), printed)
        # the font the page carries is in the PDF, embedded
        with open(os.path.join(self.folder, "site.html"), encoding="utf-8") as f:
            uri = re.search(r"url\(data:font/woff;base64,([^)]*)\)", f.read()).group(1)
        from fontTools.ttLib import TTFont
        name = TTFont(io.BytesIO(base64.b64decode(uri)))["name"].getDebugName(6)
        fonts = subprocess.run(["pdffonts", self.pdf], capture_output=True, text=True,
                               check=True).stdout.splitlines()[2:]
        embedded = [line.split() for line in fonts if re.match(r"[A-Z]{6}\+" + re.escape(name), line)]
        self.assertTrue(embedded, "\n".join(fonts))
        for columns in embedded:
            self.assertEqual(columns[-5], "yes", columns)  # emb

    def test_the_print_stays_within_the_printable_width(self):
        boxes = subprocess.run(["pdftotext", "-bbox", self.pdf, "-"], capture_output=True,
                               text=True, check=True).stdout
        words = re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)<',
                           boxes)
        self.assertGreater(len(words), 100)
        beyond = [text for low, high, text in words
                  if float(low) < PRINTABLE_PT[0] - 1 or float(high) > PRINTABLE_PT[1] + 1]
        self.assertEqual(beyond, [])
        # the long name is there, broken where it must be
        self.assertIn(LONG_FIELD, "".join(pdf_text(self.pdf, raw=True).split()))

    def test_the_report_gives_no_font_warning(self):
        self.assertNotIn("Glyph", self.bench.stderr)
        self.assertNotIn("Warning", self.bench.stderr)

    def test_each_unit_starts_a_page(self):
        firsts = []
        for page in range(1, page_count(self.pdf) + 1):
            lines = [line.strip() for line in pdf_text(self.pdf, page).splitlines()
                     if line.strip()]
            firsts.append(lines[0] if lines else "")
        for address in UNITS:
            self.assertIn("Unit at address %d" % address, firsts)


# ("Plot" heads an image, which gives no text: it ends a page's text where it should)
HEADINGS = ("Alarms", "Alarm changes", "Lost rounds", "Control checks", "Fields")


class LongTablesInPrint(unittest.TestCase):
    """Units whose tables grow a row at a time, so that one heading or another falls at the foot
    of a page: a heading is never the last line of a page, and a table that goes on to the next
    page repeats its head there."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-report-print-")
        events = [{"event": "report", "live": True, "site": "print", "with_control": False}]
        for i in range(24):
            events.append({"event": "report_unit", "unit": i, "address": i + 1})
            events.append({"event": "record", "unit": i, "source": "poll", "round": 1,
                           "stamp": "2026-12-18 10:00:00", "alarms_reported": 66,
                           "fields": [{"name": "analog[0]", "label": "air", "unit": "°C",
                                       "scaled": 20.0, "shown": "20.0 °C"}]})
            for k in range(12 + i):
                events.append({"event": "alarm", "unit": i, "round": 1, "key": "KAR_%d" % k,
                               "text": "报警%d" % k, "level": 1})
            for r in range(2, 2 + 40 + 3 * i):
                events.append({"event": "lost", "unit": i, "round": r,
                               "cause": "cause %d" % (r % (3 + i)), "reason": "why"})
        path = os.path.join(cls.folder, "events")
        with open(path, "w", encoding="utf-8") as f:
            text = "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in events)
            # gathered as a live report gathers its poll's events
            f.write(subprocess.run([ENV["KAR_GATHER"]], input=text, capture_output=True,
                                   text=True, check=True).stdout)
        subprocess.run(["/usr/bin/python3", ENV["KAR_RENDERER"], path,
                        os.path.join(cls.folder, "long.html")], capture_output=True, check=False)
        cls.pdf = os.path.join(cls.folder, "long.pdf")
        chromium(cls.folder, "profile", "--no-pdf-header-footer", "--print-to-pdf=" + cls.pdf,
                 page="long.html")
        cls.pages = [[line.strip() for line in pdf_text(cls.pdf, n).splitlines() if line.strip()]
                     for n in range(1, page_count(cls.pdf) + 1)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_a_heading_is_never_left_at_the_foot_of_a_page(self):
        self.assertGreater(len(self.pages), 24)
        for n, lines in enumerate(self.pages, 1):
            self.assertFalse(lines and lines[-1].startswith(HEADINGS), "page %d ends with %r"
                             % (n, lines[-1] if lines else ""))

    def test_a_table_that_runs_on_repeats_its_head(self):
        heads = {"key alarm level times": "KAR_", "cause rounds first last": "cause ",
                 "key when change": "KAR_"}
        continued = 0
        for lines in self.pages[1:]:
            first = " ".join(lines[0].split())
            if any(first.startswith(head) for head in heads):
                continued += 1
            elif any(first.startswith(row) for row in heads.values()):
                self.fail("a page starts with a row, not its table's head: %r" % first)
        self.assertGreater(continued, 0)


if __name__ == "__main__":
    unittest.main()
