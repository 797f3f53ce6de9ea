#!/usr/bin/python3
"""kar-bench report as a user runs it, against a paced kar-sim: the live report keeps the
unit's history and writes back only the unit's own setpoints; a report of that history holds
its records without a line; a file that is not a report is never replaced, nor an earlier
report by a run that failed or was stopped; a stopped run, or one that the bench's own full disk
ends, judges no unit.

Environment (tests/report/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ENV = os.environ
TEMPERATURE_CID2, SWITCH_CID2 = 0x49, 0x45
# The unit's setpoints, tenths: 22.0 °C and 50.0 %; written back as INFO 0x80/0x81 and 16 bits.
SCENARIO = {"sys_param": [220, 500, 20, 50, 0, 0]}
OWN_SETPOINTS = ["8000DC", "8101F4"]


def taking_stops(pid):
    """The report's renderer once it takes a Ctrl-C (SIGINT no longer ignored), None when it
    ended before."""
    import time
    until = time.monotonic() + 30
    while time.monotonic() < until:
        try:
            children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        except OSError:
            return None
        for child in map(int, children):
            try:
                with open("/proc/%d/cmdline" % child, "rb") as f:
                    if not f.read().startswith(b"/usr/bin/python3"):
                        continue
                with open("/proc/%d/status" % child) as f:
                    ignored = next(int(l.split()[1], 16) for l in f if l.startswith("SigIgn"))
            except (OSError, StopIteration):
                continue
            if not ignored & 1 << (signal.SIGINT - 1):
                return child
        time.sleep(0.002)
    return None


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
        # the line's verdict on the unit, and below it the unit's own state, one line each
        self.assertEqual(done.stdout, "report written to site.html\n"
                         "Unit at address 1, the line: fit: it works with the plug-in\n"
                         "Unit at address 1, the unit: no alarm standing at the end (at the "
                         "start, by the probe: no alarm standing; setpoints plausible; nothing "
                         "else on the line)\n")
        page = self.read("site.html")
        self.assertIn("The line: <span class=\"fit\">fit</span>", page)
        self.assertIn("The unit: <span class=\"clear\">no alarm standing at the end", page)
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
                self.assertIn(", not a kar-bench report; it is left untouched", done.stderr)
                self.assertEqual(self.read(name), content)
                self.assertEqual(self.requests(), [])

    def stopped_report(self, rounds=1000):
        """A live report stopped by a SIGTERM to kar-bench alone while it polls: its exit
        status and stdout."""
        bench = subprocess.Popen(
            [ENV["KAR_BENCH"], "--port", self.path("line"), "--plugin", ENV["KAR_SO"],
             "report", "-o", "site.html", "--rounds", str(rounds)],
            cwd=self.folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, start_new_session=True)
        for line in bench.stderr:
            if line.startswith("report: polling"):
                bench.terminate()
                break
        try:
            out, _ = bench.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(bench.pid, signal.SIGKILL)  # kar-bench and the part it runs
            bench.communicate()
            self.fail("kar-bench report went on after SIGTERM")
        return bench.returncode, out

    def test_a_stopped_or_failed_run_leaves_its_report_at_a_free_name_and_says_so(self):
        status, out = self.stopped_report()
        self.assertEqual(status, 9)
        self.assertRegex(out, r"^report written to site.html\n"
                              r"Unit at address 1, the line: not judged: stopped after \d+ of "
                              r"1000 rounds\nUnit at address 1, the unit: ")
        self.assertIn("The run was stopped: no unit is judged", self.read("site.html"))

        with open(self.path("settings.json"), "w") as f:
            f.write("{not json")
        done = self.bench("report", "-o", "failed.html", "--settings", "settings.json")
        self.assertEqual(done.returncode, 4, done.stderr)  # the settings' own status
        self.assertIn("settings file settings.json", self.read("failed.html"))

    def test_a_stopped_or_failed_run_never_replaces_an_earlier_report(self):
        done = self.bench("report", "-o", "site.html", "--rounds", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        good = self.read("site.html")

        status, out = self.stopped_report()
        self.assertEqual(status, 9)
        self.assertTrue(out.startswith("report written to site.incomplete.html\n"), out)
        self.assertIn("The run was stopped", self.read("site.incomplete.html"))

        with open(self.path("settings.json"), "w") as f:
            f.write("{not json")
        done = self.bench("report", "-o", "site.html", "--settings", "settings.json")
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(done.stdout, "report written to site.incomplete-2.html\n")
        self.assertIn("the earlier report site.html is left as it was", done.stderr)
        self.assertIn("settings file settings.json", self.read("site.incomplete-2.html"))
        self.assertEqual(self.read("site.html"), good)

        done = self.bench("report", "-o", "site.html", "--rounds", "1")  # a finished run does
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotEqual(self.read("site.html"), good)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["kar-history-1-1.bin", "line", "settings.json", "sim.log",
                                 "site.html", "site.incomplete.html", "site.incomplete-2.html",
                                 "unit.json"]), "a temporary file was left")

    def test_a_report_stopped_at_its_first_round_judges_no_unit(self):
        status, out = self.stopped_report(rounds=10)
        self.assertEqual(status, 9)
        line = re.search(r"Unit at address 1, the line: (.*)\n", out)
        self.assertRegex(line.group(1), r"^not judged: stopped after [01] of 10 rounds$")
        page = self.read("site.html")
        self.assertRegex(page, r"not judged</span>: stopped after [01] of 10 rounds")
        self.assertNotIn('class="fit"', page)
        self.assertNotIn('class="notfit"', page)

    def test_a_report_stopped_again_while_it_renders_ends_as_a_stop(self):
        """Ctrl-C while it polls, and again once the renderer takes stops: the second ends the
        rendering, and the report as a stop (9), never as a failure."""
        for _ in range(5):
            bench = subprocess.Popen(
                [ENV["KAR_BENCH"], "--port", self.path("line"), "--plugin", ENV["KAR_SO"],
                 "report", "-o", "twice.html", "--rounds", "1000"],
                cwd=self.folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                text=True, start_new_session=True)
            for line in bench.stderr:
                if line.startswith("report: polling"):
                    os.killpg(bench.pid, signal.SIGINT)  # Ctrl-C at the terminal: all of it
                    break
            renderer = taking_stops(bench.pid)
            if renderer is None:  # it rendered before it was caught: tried again
                bench.communicate(timeout=30)
                continue
            os.kill(renderer, signal.SIGSTOP)  # held while the second Ctrl-C comes
            os.killpg(bench.pid, signal.SIGINT)
            os.kill(renderer, signal.SIGCONT)
            out, err = bench.communicate(timeout=30)
            self.assertEqual(bench.returncode, 9, err)
            self.assertIn("stopped while the report was being rendered", err)
            self.assertNotIn("failed", err)
            return
        self.fail("the renderer was never caught taking stops")

    def test_a_full_disk_under_the_history_is_the_benchs_trouble_not_the_units(self):
        disk = self.small_disk("4k")
        history = os.path.join(disk, "history.bin")
        done = self.bench("--history", history, "--rounds", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(history, "rb") as f:
            one = f.read()
        record = one[-95:]
        with open(history, "ab") as f:  # less than two records from the disk's end
            f.write(record * ((4096 - len(one)) // 95 - 1))
        done = self.bench("report", "-o", "site.html", "--history", history, "--rounds", "10")
        self.assertEqual(done.returncode, 6, done.stderr)
        full = "the disk holding %s is full (No space left on device)" % os.path.realpath(disk)
        self.assertIn("history file %s: the record could not be stored: %s" % (history, full),
                      done.stderr)
        self.assertIn("Unit at address 1, the line: not judged: the bench's own trouble, not "
                      "the unit's: history file %s" % history, done.stdout)
        page = self.read("site.html")
        self.assertIn("not judged</span>", page)
        self.assertNotIn("not fit", page)
        self.assertIn("Fields over 2 records", page)  # what was seen until then

    def test_a_page_that_cannot_be_written_says_so_and_how_to_make_it_again(self):
        disk = self.small_disk("1m")  # room for the page once the filler is gone
        with open(os.path.join(disk, "fill"), "wb") as f:
            f.write(b"x" * (1 << 20))
        page = os.path.join(disk, "site.html")
        done = self.bench("report", "-o", page, "--history", "kept.bin", "--rounds", "1")
        self.assertEqual(done.returncode, 6, done.stderr)
        self.assertIn("the disk holding %s is full (No space left on device)"
                      % os.path.realpath(disk), done.stderr)
        self.assertIn("the histories this run kept are whole, and kar-bench report -o %s "
                      "kept.bin makes the page again" % page, done.stderr)
        self.assertNotIn("failed", done.stderr)
        self.assertEqual(os.listdir(disk), ["fill"])
        os.remove(os.path.join(disk, "fill"))
        again = self.bench("report", "-o", page, "kept.bin", live=False)
        self.assertEqual(again.returncode, 0, again.stderr)

    def small_disk(self, size):
        """A tmpfs of size in the test's folder, gone with the test (mounting needs root)."""
        disk = self.path("disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here (needs root): no full disk to test on")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)
        return disk

    def test_an_output_that_cannot_be_written_is_refused_before_anything_goes_out(self):
        cases = ((("-o", "no-such-folder/site.html"), "report file no-such-folder/site.html"),
                 (("-o", "site.html", "--record", "no-such-folder/unit.json"),
                  "scenario no-such-folder/unit.json"))
        for args, what in cases:
            with self.subTest(what):
                done = self.bench("report", *args, "--rounds", "1")
                self.assertEqual(done.returncode, 6, done.stderr)
                self.assertIn(what + " cannot be written", done.stderr)
                self.assertEqual(self.requests(), [])

    def test_the_terminal_shows_the_polls_port_notes_while_the_unit_is_gone(self):
        line = ["--port", self.path("line"), "--plugin", ENV["KAR_SO"], "--reply-timeout", "300",
                "--interval", "100"]
        bench = subprocess.Popen([ENV["KAR_BENCH"], *line, "report", "-o", "site.html",
                                  "--rounds", "12"], cwd=self.folder, env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            # The probe asks 0x42 once, the poll once a round: the poll is under way.
            deadline = time.monotonic() + 30
            while len([r for r in self.requests() if r["cid2"] == 0x42]) < 3:
                self.assertLess(time.monotonic(), deadline, "the poll never began")
                time.sleep(0.05)
            self.stop_sim()  # the adapter is pulled
            time.sleep(1.5)
            self.sim = subprocess.Popen(
                [ENV["KAR_SIM"], "--pace", "--scenario", self.path("unit.json"),
                 "--link", self.path("line")], stdout=subprocess.PIPE, text=True)
            self.sim.stdout.readline()
            terminal = bench.communicate(timeout=60)[1]
        finally:
            if bench.poll() is None:
                bench.kill()
                bench.wait()
        port = self.path("line")
        self.assertIn("report: port %s lost; opening it again\n" % port, terminal)
        self.assertIn("report: port %s is back after " % port, terminal)

    def test_a_report_stopped_while_its_port_is_lost_ends_with_the_ports_status(self):
        bench = subprocess.Popen(
            [ENV["KAR_BENCH"], "--port", self.path("line"), "--plugin", ENV["KAR_SO"],
             "--reply-timeout", "300", "--interval", "100", "report", "-o", "site.html",
             "--rounds", "1000"], cwd=self.folder, env=self.env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            for line in bench.stderr:
                if line.startswith("report: polling"):
                    # The probe asks 0x42 once, the poll once a round: the poll is under way.
                    deadline = time.monotonic() + 30
                    while len([r for r in self.requests() if r["cid2"] == 0x42]) < 3:
                        self.assertLess(time.monotonic(), deadline, "the poll never began")
                        time.sleep(0.05)
                    self.stop_sim()  # the adapter is pulled
                elif line.startswith("report: port ") and " lost" in line:
                    bench.terminate()
                    break
            out, err = bench.communicate(timeout=30)
        finally:
            if bench.poll() is None:
                bench.kill()
                bench.wait()
        self.assertEqual(bench.returncode, 5, err)
        self.assertRegex(out, r"Unit at address 1, the line: not judged: stopped after \d+ of "
                              r"1000 rounds\n")

    def test_a_report_replaces_an_earlier_report(self):
        for _ in range(2):
            done = self.bench("report", "-o", "site.html", "--rounds", "1")
            self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
