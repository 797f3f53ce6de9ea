#!/usr/bin/python3
"""kar-bench plot and the offline report stopped at each moment of their work: by SIGINT or
SIGTERM to kar-bench alone they end with exit 9 and a message that says what is left, the
earlier output as it was; killed (SIGKILL), their parts and Python helpers end with them. No
file is left beside the output either way. The helpers are fed through a pipe while the
history is read: a report's renderer is not told to end by a stop that comes while it is fed,
as it renders what was gathered.

The moments are found by looking at kar-bench's children, not by waiting a fixed time.
Environment (tests/report/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ENV = os.environ
# Enough that gathering the series and the tables takes a while (kar-bench gathers a million
# records in about a second; the helpers draw what it gathered, whatever the length).
RECORDS = 1000000
# A stop must end the command at once; this bound only tells "stopped" from "went on".
STOPPED_WITHIN_S = 5
MOMENT_TIMEOUT_S = 30
# A moment found may pass before the helpers are held (a part that was just ending): such a
# run is tried again.
MOMENT_TRIES = 5


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def alive(pid):
    """True while pid runs (a zombie has ended)."""
    return state(pid) not in ("Z", "gone")


def helpers(pid, check):
    """pid's Python helpers at work: its --check (check), or drawing (not check)."""
    return [c for c in children(pid) if command_line(c)[:1] == [b"/usr/bin/python3"] and
            (b"--check" in command_line(c)) == check]


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def told_to_end(pid):
    """Whether a SIGTERM waits for pid (held up by a SIGSTOP)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            masks = [int(line.split()[1], 16) for line in f
                     if line.startswith(("SigPnd:", "ShdPnd:"))]
    except OSError:
        return False
    return any(mask & 1 << (signal.SIGTERM - 1) for mask in masks)


def links(pid):
    """What pid's descriptors lead to."""
    try:
        return {os.readlink("/proc/%d/fd/%s" % (pid, fd)) for fd in os.listdir("/proc/%d/fd" % pid)}
    except OSError:
        return set()


def fed(pid, helper):
    """Whether pid (or a part of it) still holds the pipe to the helper's stdin."""
    try:
        stdin = os.readlink("/proc/%d/fd/0" % helper)
    except OSError:
        return False
    return stdin.startswith("pipe:") and any(stdin in links(p) for p in [pid, *part(pid)])


def gathering(pid):
    """kar-bench plot reading the history and reducing its series, before its helper starts:
    it holds the history open."""
    history = StopCommand.plotted
    return [pid] if not children(pid) and history in links(pid) else []


def drawing(pid):
    """pid's Python helper, once all it is fed is in, and no part runs."""
    return [h for h in helpers(pid, False) if not fed(pid, h)] if not part(pid) else []


def gathering_part(pid):
    """The report's parts at work, gathering their histories' tables: a part points its stdout
    at the events only once it is set to end with kar-bench, so one caught just after its fork
    is not yet at this moment."""
    def stdout(p):
        try:
            return os.readlink("/proc/%d/fd/1" % p)
        except OSError:
            return None
    return [p for p in part(pid) if stdout(p) not in (None, stdout(pid))]


def checking(pid):
    return helpers(pid, True)


def part(pid):
    """The report's parts: children that are kar-bench itself, forked."""
    return [c for c in children(pid) if command_line(c) == command_line(pid)]


class StopCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-stop-command-")
        line = os.path.join(cls.folder, "line")
        sim = subprocess.Popen([ENV["KAR_SIM"], "--link", line], stdout=subprocess.PIPE)
        sim.stdout.readline()
        try:
            subprocess.run([ENV["KAR_BENCH"], "--port", line, "--plugin", ENV["KAR_SO"],
                            "--rounds", "1", "--interval", "0", "--history", "one.bin"],
                           cwd=cls.folder, env=dict(ENV, KAR_LOCK_DIR=cls.folder),
                           capture_output=True, check=True, timeout=60)
        finally:
            sim.terminate()
            sim.wait(10)
            sim.stdout.close()
        with open(os.path.join(cls.folder, "one.bin"), "rb") as f:
            one = f.read()
        head, record = one[:-95], one[-95:]
        cls.plotted = cls.reported = os.path.join(cls.folder, "history.bin")
        with open(cls.plotted, "wb") as f:
            f.write(head + record * RECORDS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="case-", dir=self.folder)

    def start(self, *args):
        return subprocess.Popen([ENV["KAR_BENCH"], *args], cwd=self.work, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def wait_for(self, bench, moment):
        until = time.monotonic() + MOMENT_TIMEOUT_S
        while time.monotonic() < until and bench.poll() is None:
            found = moment(bench.pid)
            if found:
                return found
            time.sleep(0.005)
        self.fail("kar-bench ended or never came to the moment")

    def stop(self, args, sig, moment, goes_on=lambda helper: False):
        """Runs kar-bench with args and sends sig to it alone at the moment; returns its exit
        status, stdout and stderr. Each helper is told to end but those that go on (goes_on),
        which must not be."""
        for _ in range(MOMENT_TRIES):
            bench = self.start(*args)
            found = self.wait_for(bench, moment)
            # The helpers are held where they are until they are told to end (by kar-bench
            # passing the stop on, or by the system when kar-bench is gone), so that none can
            # end by itself meanwhile and the moment cannot pass.
            helpers = children(bench.pid)
            for helper in helpers:
                os.kill(helper, signal.SIGSTOP)
            self.wait_until(lambda: all(state(h) in ("T", "Z", "gone") for h in helpers))
            if moment(bench.pid):
                break
            # it passed before the helpers were held: the run is of no use, and is tried again
            # (its whole group killed, held helpers too, leaves the earlier output as it was)
            os.killpg(bench.pid, signal.SIGKILL)
            bench.communicate()
            self.wait_until(lambda: not any(alive(h) for h in helpers))
        else:
            self.fail("the moment passed before the helpers were held, %d times" % MOMENT_TRIES)
        going_on = [h for h in helpers if sig != signal.SIGKILL and goes_on(h)]
        bench.send_signal(sig)
        held = [h for h in helpers if alive(h) and h not in going_on]
        self.wait_until(lambda: all(told_to_end(h) for h in held))
        self.assertTrue(all(told_to_end(h) for h in held), "a helper was not told to end")
        self.assertFalse([h for h in going_on if told_to_end(h)], "a helper was told to end")
        for helper in held + going_on:
            os.kill(helper, signal.SIGCONT)
        try:
            bench.wait(timeout=STOPPED_WITHIN_S)  # its helpers may hold its stdout yet
        except subprocess.TimeoutExpired:
            os.killpg(bench.pid, signal.SIGKILL)
            bench.communicate()
            self.fail("went on after the signal")
        self.wait_until(lambda: not any(alive(h) for h in helpers))
        self.assertFalse([h for h in helpers if alive(h)], "a helper outlived kar-bench")
        out, err = bench.communicate()
        self.assertTrue(found)
        return bench.returncode, out, err

    @staticmethod
    def wait_until(condition):
        until = time.monotonic() + STOPPED_WITHIN_S
        while not condition() and time.monotonic() < until:
            time.sleep(0.005)

    def earlier(self, name, data):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(data)

    def left(self):
        return sorted(os.listdir(self.work))

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def test_plot_stops_at_each_moment_and_keeps_the_earlier_image(self):
        earlier = b"\x89PNG\r\n\x1a\n\0\0\0\x16tEXtSoftware\0kar-bench plot"
        moments = (("gathering the series", gathering), ("drawing", drawing))
        for name, moment in moments:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
                with self.subTest(moment=name, signal=sig.name):
                    self.earlier("x.png", earlier)
                    status, _, err = self.stop(("plot", self.plotted, "-o", "x.png"), sig,
                                               moment)
                    if sig == signal.SIGKILL:
                        self.assertEqual(status, -signal.SIGKILL)
                    else:
                        self.assertEqual(status, 9, err)
                        self.assertIn("x.png is as it was", err)
                    self.assertEqual(self.read("x.png"), earlier)
                    self.assertEqual(self.left(), ["x.png"])

    def test_the_offline_report_stops_at_each_moment_and_keeps_the_earlier_report(self):
        earlier = b'<html><head><meta name="generator" content="kar-bench report"></head>'
        moments = (("before its parts", checking), ("while its part gathers", gathering_part),
                   ("while it renders", drawing))
        for name, moment in moments:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
                with self.subTest(moment=name, signal=sig.name):
                    self.earlier("r.html", earlier)
                    for stale in set(self.left()) - {"r.html"}:
                        os.remove(os.path.join(self.work, stale))
                    # the renderer, fed once the part stops, renders what it gathered until then
                    renderer = (lambda h: command_line(h)[:1] == [b"/usr/bin/python3"]) \
                        if moment is gathering_part else (lambda h: False)
                    status, out, err = self.stop(("report", "-o", "r.html", self.reported),
                                                 sig, moment, goes_on=renderer)
                    self.assertEqual(self.read("r.html"), earlier)
                    if sig == signal.SIGKILL:
                        self.assertEqual(status, -signal.SIGKILL)
                        self.assertEqual(self.left(), ["r.html"])
                        continue
                    self.assertEqual(status, 9, err)
                    if name == "while its part gathers":  # what it gathered, beside
                        self.assertEqual(out, "report written to r.incomplete.html\n")
                        self.assertIn("the earlier report r.html is left as it was", err)
                        self.assertIn(b"The run was stopped", self.read("r.incomplete.html"))
                        self.assertEqual(self.left(), ["r.html", "r.incomplete.html"])
                    else:
                        self.assertIn("r.html is as it was", err)
                        self.assertEqual(out, "")
                        self.assertEqual(self.left(), ["r.html"])


if __name__ == "__main__":
    unittest.main()
