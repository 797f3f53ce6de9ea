#!/usr/bin/python3
"""kar-bench live end to end on a paced line (live_run.py): /metrics and the state follow the units
round by round (the alarm of unit 1 rises and clears; the unit that goes silent loses its values
and alarms and answers 0); hostile clients (100 idle connections, stalled requests, a head of a
megabyte, garbage, requests back to back) held open do not keep / and /metrics from answering
within a second nor the rounds from starting on time; Ctrl-C ends it within half a second, its
histories whole.

The rounds' timing: kar-bench's /state.json carries how late each of the latest rounds started
after its planned start. The 99th percentile with the hostile clients holding on must be within
KAR_LIVE_ROUND_SLACK_MS (5 ms) of the same run's own without them, measured over as many rounds
each, one phase after the other on the same machine (so a loaded machine loads both)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_run import (ALARM_KEY, ALARM_TEXT, ADDRESSES, METRICS, SILENT, SILENT_S,  # noqa: E402
                      LiveRun, RISE_S, CLEAR_S, of_unit, parse_metrics)

SLACK_MS = float(os.environ.get("KAR_LIVE_ROUND_SLACK_MS", "5"))
ROUNDS_MEASURED = 24


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(0.99 * len(ordered)))]


class Hostile:
    """hostile_clients.py against the port, in a process of its own at the lowest priority: what
    the rounds' timing shows is then what the server does to the loop, not the CPU the test's
    own clients take on a small machine."""

    def __init__(self, port):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "hostile_clients.py"), str(port)],
            stdout=subprocess.PIPE, text=True, preexec_fn=lambda: os.nice(19))
        if self.process.stdout.readline().strip() != "holding":
            self.close()
            raise AssertionError("the hostile clients did not connect")

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class LiveEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-live-e2e-")
        cls.live = LiveRun(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.live.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def metrics(self):
        status, content_type, body = self.live.get("/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        return parse_metrics(body)

    def test_1_metrics_follow_the_units(self):
        run = self.live
        first = run.wait_for(lambda: (lambda m: m if all(
            of_unit(m, "kar_unit_answering", a) == 1 for a in ADDRESSES) else None)(
                self.metrics()), 5)
        self.assertTrue(first, "not every unit answered")
        for address in ADDRESSES:
            for name in METRICS:
                self.assertIsNotNone(of_unit(first, name, address), (name, address))
            alarms = [k for k in first if k[0] == "kar_alarm" and ("address", str(address)) in k[1]]
            self.assertEqual(len(alarms), 66, address)
        self.assertEqual(of_unit(first, "kar_analog_11_pascals", 1), 1450e3)
        self.assertEqual(of_unit(first, "kar_analog_1_ratio", 1), 0.512)
        # The alarm rises, then clears, each seen within two rounds of the unit's change.
        rose = run.wait_for(lambda: of_unit(self.metrics(), "kar_alarm", 1, key=ALARM_KEY) == 1,
                            RISE_S + 5)
        self.assertTrue(rose, "the alarm never stood")
        self.assertLess(run.since_start(), RISE_S + 2 * 0.5 + 1.5)
        info = [labels for (name, labels) in self.metrics() if name == "kar_alarm_info"
                and ("key", ALARM_KEY) in labels]
        self.assertIn(("text", ALARM_TEXT), info[0])
        self.assertEqual(of_unit(self.metrics(), "kar_return_air_temperature_celsius", 1), 26.2)
        # Unit 3 goes silent: its values and alarms go, its counters and answering gauge stay.
        silent = run.wait_for(lambda: (lambda m: m if of_unit(m, "kar_unit_answering", SILENT) == 0
                                       else None)(self.metrics()), SILENT_S + 5)
        self.assertTrue(silent, "unit 3 never went silent")
        self.assertLess(run.since_start(), SILENT_S + 2 * 0.5 + 1.5)
        for name in METRICS:
            self.assertIsNone(of_unit(silent, name, SILENT), name)
            self.assertIsNotNone(of_unit(silent, name, 1), name)
        self.assertEqual([k for k in silent if k[0] == "kar_alarm"
                          and ("address", str(SILENT)) in k[1]], [])
        self.assertGreater(of_unit(silent, "kar_rounds_published_total", SILENT), 0)
        self.assertIsNotNone(of_unit(silent, "kar_last_record_timestamp_seconds", SILENT))
        self.assertTrue(run.wait_for(lambda: of_unit(self.metrics(), "kar_rounds_lost_total",
                                                     SILENT, cause="no reply"), 5))
        cleared = run.wait_for(lambda: of_unit(self.metrics(), "kar_alarm", 1, key=ALARM_KEY) == 0,
                               CLEAR_S - RISE_S + 5)
        self.assertTrue(cleared, "the alarm never cleared")
        changes = [c["kind"] for c in run.state()["changes"] if c["key"] == ALARM_KEY]
        self.assertEqual(changes, ["alarm_raised", "alarm_cleared"])

    def round_delays(self, rounds):
        """How late each of the next `rounds` rounds started, in ms."""
        start = self.live.state()["round"]
        self.live.wait_for(lambda: self.live.state()["round"] >= start + rounds,
                          rounds * 0.5 * 3 + 5, pause=0.25)
        state = self.live.state()
        took = state["round"] - start
        self.assertGreaterEqual(took, rounds)
        return state["start_delays_ms"][-took:]

    def test_2_hostile_clients_delay_neither_the_pages_nor_the_rounds(self):
        calm = self.round_delays(ROUNDS_MEASURED)
        hostile = Hostile(self.live.port)
        try:
            for path in ("/", "/metrics", "/state.json"):
                asked = time.monotonic()
                status, _, body = self.live.get(path, timeout=5)
                self.assertEqual(status, 200, path)
                self.assertLess(time.monotonic() - asked, 1.0, path)
            held = self.round_delays(ROUNDS_MEASURED)
            for path in ("/", "/metrics"):
                asked = time.monotonic()
                self.assertEqual(self.live.get(path, timeout=5)[0], 200, path)
                self.assertLess(time.monotonic() - asked, 1.0, path)
        finally:
            hostile.close()
        print("round start delay, 99th percentile: %.3f ms calm, %.3f ms with hostile clients"
              % (p99(calm), p99(held)))
        self.assertLessEqual(p99(held), p99(calm) + SLACK_MS, (calm, held))

    def test_3_ctrl_c_stops_it_at_once_with_its_history_whole(self):
        published = {u["address"]: u["published"] for u in self.live.state()["units"]}
        status, seconds = self.live.interrupt()
        self.assertLess(seconds, 0.5)
        self.assertEqual(status, 0)  # a poll until stopped ends so normally
        for address in ADDRESSES:
            path = self.live.history.replace(".bin", "-%d.bin" % address)
            decoded = subprocess.run([os.environ["KAR_BENCH"], "decode", "--brief", path],
                                     capture_output=True, text=True)
            self.assertEqual(decoded.returncode, 0, decoded.stderr)
            self.assertNotIn("torn", decoded.stdout + decoded.stderr)
            self.assertGreaterEqual(len(decoded.stdout.splitlines()), published[address])


if __name__ == "__main__":
    unittest.main()
