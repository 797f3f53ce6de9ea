#!/usr/bin/python3
"""kar-bench report as a user runs it, against a paced kar-sim: the live report keeps the
unit's history and writes back only the unit's own setpoints; a report of that history holds
its records without a line; a file that is not a report is never replaced.

Environment (tests/report/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

ENV = os.environ
TEMPERATURE_CID2, SWITCH_CID2 = 0x49, 0x45
# The unit's setpoints, tenths: 22.0 °C and 50.0 %; written back as INFO 0x80/0x81 and 16 bits.
SCENARIO = {"sys_param": [220, 500, 20, 50, 0, 0]}
OWN_SETPOINTS = ["8000DC", "8101F4"]


class ReportCommand(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kar-report-command-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.env = dict(ENV, KAR_LOCK_DIR=self.folder)
        with open(self.path("unit.json"), "w") as f:
            json.dump(SCENARIO, f)
        self.sim = subprocess.Popen(
            [ENV["KAR_SIM"], "--pace", "--scenario", self.path("unit.json"),
             "--link", self.path("line"), "--log", self.path("sim.log")],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_sim)
        self.sim.stdout.readline()  # "pty PATH": the link is there

    def stop_sim(self):
        self.sim.terminate()
        self.sim.wait(10)

    def path(self, name):
        return os.path.join(self.folder, name)

    def bench(self, *args, live=True):
        line = ["--port", self.path("line"), "--plugin", ENV["KAR_SO"],
                "--reply-timeout", "300", "--interval", "0"] if live else []
        done = subprocess.run([ENV["KAR_BENCH"], *line, *args], cwd=self.folder, env=self.env,
                              capture_output=True, text=True, timeout=60)
        return done

    def requests(self):
        with open(self.path("sim.log")) as f:
            return [json.loads(line) for line in f if line.strip()]

    def read(self, name):
        with open(self.path(name), encoding="utf-8") as f:
            return f.read()

    def test_a_live_report_keeps_the_history_and_writes_back_only_the_units_own_setpoints(self):
        done = self.bench("report", "-o", "site.html", "--rounds", "2", "--with-control")
        self.assertEqual(done.returncode, 0, done.stderr)
        # the line's verdict on the unit, and beside it what the unit itself says
        self.assertEqual(done.stdout, "report written to site.html\nUnit at address 1: fit; the "
                         "unit says: no alarm standing; setpoints plausible; nothing else on "
                         "the line\n")
        page = self.read("site.html")
        self.assertIn("Unit at address 1: <span class=\"fit\">fit</span>", page)
        # the kar.so that ran, by its file and by the build id binutils reads from it
        notes = subprocess.run(["readelf", "-n", ENV["KAR_SO"]], capture_output=True,
                               text=True, check=True).stdout
        build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
        self.assertIn("%s<br>GNU build id %s" % (os.path.realpath(ENV["KAR_SO"]), build_id), page)

        requests = self.requests()
        controls = [r["info"] for r in requests if r["cid2"] == TEMPERATURE_CID2]
        self.assertEqual(controls, OWN_SETPOINTS)
        self.assertFalse([r for r in requests if r["cid2"] == SWITCH_CID2])

        decoded = subprocess.run([ENV["KAR_BENCH"], "decode", "--json", "kar-history-1-1.bin"],
                                 cwd=self.folder, capture_output=True, text=True)
        records = [json.loads(line) for line in decoded.stdout.splitlines()
                   if json.loads(line)["event"] == "record"]
        self.assertEqual(len(records), 2, decoded.stderr)

        # the history, reported without a line: its records, and what needs a live run
        self.stop_sim()
        offline = self.bench("report", "-o", "history.html", "kar-history-1-1.bin", live=False)
        self.assertEqual(offline.returncode, 0, offline.stderr)
        history_page = self.read("history.html")
        self.assertIn("need a live run", history_page)
        self.assertIn("temperature setpoint</td><td class=\"num\">22.0 °C", history_page)
        self.assertNotIn("kar.so loaded", history_page)

    def test_an_output_that_is_not_a_report_is_left_untouched_and_nothing_goes_out(self):
        for name, content in (("notes.txt", "the site's notes\n"),
                              ("kar-history-1.bin", "KARHIST\0 a history")):
            with self.subTest(name):
                with open(self.path(name), "w") as f:
                    f.write(content)
                done = self.bench("report", "-o", name, "--rounds", "1")
                self.assertEqual(done.returncode, 6, done.stderr)
                self.assertIn("is not a kar-bench report", done.stderr)
                self.assertEqual(self.read(name), content)
                self.assertEqual(self.requests(), [])

    def test_a_stopped_run_still_leaves_its_report_saying_so(self):
        bench = subprocess.Popen(
            [ENV["KAR_BENCH"], "--port", self.path("line"), "--plugin", ENV["KAR_SO"],
             "report", "-o", "site.html", "--rounds", "1000"],
            cwd=self.folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, start_new_session=True)
        for line in bench.stderr:  # a SIGTERM to kar-bench alone, while it polls
            if line.startswith("report: polling"):
                bench.terminate()
                break
        try:
            bench.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(bench.pid, signal.SIGKILL)  # kar-bench and the part it runs
            bench.communicate()
            self.fail("kar-bench report went on after SIGTERM")
        self.assertIn("The run was interrupted", self.read("site.html"))

    def test_a_run_ended_by_a_failure_still_leaves_its_report_and_the_failures_status(self):
        with open(self.path("settings.json"), "w") as f:
            f.write("{not json")
        done = self.bench("report", "-o", "site.html", "--settings", "settings.json")
        self.assertEqual(done.returncode, 4, done.stderr)  # the settings' own status
        self.assertIn("settings file settings.json", self.read("site.html"))

    def test_a_report_replaces_an_earlier_report(self):
        for _ in range(2):
            done = self.bench("report", "-o", "site.html", "--rounds", "1")
            self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
