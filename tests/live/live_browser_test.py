#!/usr/bin/python3
"""kar-bench live's page in headless chromium, driven through the DevTools protocol on a pipe
(--remote-debugging-pipe: no port, nothing fetched), against the paced bus of live_run.py:
loaded once, at a phone's width, it follows the run without a reload: unit 1's return air
changes and its alarm shows with its Chinese text, and unit 3 shows as not answering once it
goes silent, each within two rounds of kar-bench publishing it. Chromium runs where fontconfig
sees no CJK font (as the report's browser test does): the page's own font must carry the alarm
texts' glyphs. No console line of an error, nor a violation of the page's policy, may come. A
screenshot is kept for a person to look at (KAR_LIVE_PNG).

Environment (tests/live/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO, KAR_LIVE_PNG."""
import base64
import io
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_run import ALARM_KEY, ALARM_TEXT, INTERVAL_MS, SILENT, LiveRun  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
PHONE_WIDTH = 360
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>%s</cachedir></fontconfig>
"""
# What the page shows of unit 1 and of the silent unit, read in the page.
LOOK = """JSON.stringify({
  mark: window.__karMark || 0,
  round: document.getElementById("run").getAttribute("data-round"),
  air: (document.querySelector('#unit-1 tr[data-element="analog[0]"] .value') || {}).textContent,
  alarm: (document.querySelector('#unit-1 li[data-key="%s"] .text') || {}).textContent,
  silent: (document.getElementById("unit-%d") || {dataset: {}}).dataset.answering,
  width: document.documentElement.scrollWidth,
  fonts: [...document.fonts].map(f => f.family + " " + f.status),
})""" % (ALARM_KEY, SILENT)


class DevTools:
    """Chromium on a pipe: commands on fd 3, answers and events on fd 4, each JSON ending in
    NUL."""

    def __init__(self, folder, url):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        conf = os.path.join(folder, "fonts.conf")
        with open(conf, "w") as f:
            f.write(FONTS_CONF % os.path.join(folder, "fontcache"))
        command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--no-first-run",
                   "--user-data-dir=" + os.path.join(folder, "profile"),
                   "--remote-debugging-pipe", "--window-size=%d,900" % PHONE_WIDTH]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append(url)
        shell = 'exec "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w)
        self.process = subprocess.Popen(["bash", "-c", shell, "bash"] + command,
                                        pass_fds=(to_browser_r, from_browser_w),
                                        env=dict(os.environ, FONTCONFIG_FILE=conf),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        page = next(t for t in self.call("Target.getTargets")["targetInfos"]
                    if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Runtime.enable", "Log.enable", "Page.enable"):
            self.call(domain)

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session is not None and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        until = time.monotonic() + 20
        while True:
            for reply in self.read(until):
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise AssertionError("%s: %s" % (method, reply["error"]))
                    return reply["result"]
                self.events.append(reply)

    def read(self, until):
        while b"\0" not in self.buffer:
            left = until - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise AssertionError("chromium did not answer")
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise AssertionError("chromium ended")
            self.buffer += chunk
        *messages, self.buffer = self.buffer.split(b"\0")
        return [json.loads(m) for m in messages if m]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("in the page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


class PageInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-live-browser-")
        cls.live = LiveRun(cls.folder)
        cls.browser = None
        try:
            cls.browser = DevTools(cls.folder, cls.live.url + "/")
            cls.follow()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def follow(cls):
        cls.browser.call("Emulation.setDeviceMetricsOverride", width=PHONE_WIDTH, height=900,
                         deviceScaleFactor=2, mobile=True)
        # Followed from before the change to after it: the page as it shows, and kar-bench's
        # state, side by side, a tenth of a second apart.
        cls.seen = []
        marked = False
        until = time.monotonic() + 20
        while time.monotonic() < until:
            state = cls.live.state()
            try:
                page = json.loads(cls.browser.evaluate(LOOK))
            except AssertionError:
                page = None  # still loading
            if page is not None and page["round"] is not None and not marked:
                cls.browser.evaluate("window.__karMark = 1")  # gone if the page reloads
                marked = True
            cls.seen.append((time.monotonic(), state, page))
            if page and page.get("alarm") and page.get("silent") == "0":
                break
            time.sleep(0.1)
        png = cls.browser.call("Page.captureScreenshot", format="png",
                               captureBeyondViewport=True)["data"]
        with open(os.environ.get("KAR_LIVE_PNG", os.path.join(cls.folder, "live.png")),
                  "wb") as f:
            f.write(base64.b64decode(png))
        cls.last = json.loads(cls.browser.evaluate(LOOK))

    @classmethod
    def tearDownClass(cls):
        if cls.browser is not None:
            cls.browser.close()
        cls.live.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def first_time(self, of_state, of_page):
        """When kar-bench's state first showed a thing, and when the page first did."""
        state_at = next((t for t, state, _ in self.seen if of_state(state)), None)
        page_at = next((t for t, _, page in self.seen if page and of_page(page)), None)
        return state_at, page_at

    def test_the_value_and_the_alarm_show_within_two_rounds_without_a_reload(self):
        two_rounds = 2 * INTERVAL_MS / 1000
        for what, of_state, of_page in (
                ("the return air", lambda s: [f["text"] for f in s["units"][0]["fields"][:1]] == ["26.2 °C"],
                 lambda p: p.get("air") == "26.2 °C"),
                ("the alarm", lambda s: any(a["key"] == ALARM_KEY and a["text"] == ALARM_TEXT
                                            for a in s["units"][0]["alarms"]),
                 lambda p: p.get("alarm") == ALARM_TEXT),
                ("unit 3 silent", lambda s: not s["units"][2]["answering"],
                 lambda p: p.get("silent") == "0")):
            state_at, page_at = self.first_time(of_state, of_page)
            self.assertIsNotNone(state_at, "kar-bench never showed " + what)
            self.assertIsNotNone(page_at, "the page never showed " + what)
            self.assertLessEqual(page_at - state_at, two_rounds, what)
        # It showed the value before the change too, in the same page.
        self.assertTrue(any(page and page.get("air") == "23.5 °C" for _, _, page in self.seen))
        self.assertTrue(any(page and page.get("silent") == "1" for _, _, page in self.seen))
        self.assertEqual(self.last.get("mark"), 1, "the page was reloaded")

    def test_it_reads_at_a_phones_width(self):
        self.assertLessEqual(self.last["width"], PHONE_WIDTH)

    def test_the_alarm_texts_show_in_the_pages_own_font(self):
        self.assertIn("kar-live glyphs loaded", self.last["fonts"])
        page = self.live.get("/")[2]
        uri = re.search(r"url\(data:font/woff;base64,([^)]*)\)", page).group(1)
        from fontTools.ttLib import TTFont
        font = TTFont(io.BytesIO(base64.b64decode(uri)))
        covered = set(font.getBestCmap())
        texts = set()
        for unit in self.live.state()["units"]:
            texts |= {a["text"] for a in unit["alarms"]}
        self.assertIn(ALARM_TEXT, texts)
        rows = open(os.path.join(os.environ["KAR_SOURCE_DIR"], "alarm", "alarm_rule_rows.inc"),
                    encoding="utf-8").read()
        for c in {c for c in rows if ord(c) > 127}:
            self.assertIn(ord(c), covered, c)

    def test_no_error_nor_policy_violation_reaches_the_console(self):
        bad = [e for e in self.browser.events
               if e.get("method") in ("Runtime.exceptionThrown",)
               or (e.get("method") == "Log.entryAdded"
                   and e["params"]["entry"]["level"] == "error")
               or (e.get("method") == "Runtime.consoleAPICalled"
                   and e["params"]["type"] == "error")]
        self.assertEqual(bad, [])


if __name__ == "__main__":
    unittest.main()
