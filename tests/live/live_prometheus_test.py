#!/usr/bin/python3
"""kar-bench live and Prometheus: promtool checks the examples (the configuration, the alert
rules against their tests) and accepts /metrics as kar-bench serves it; a Prometheus of the
test's own (its own port and storage in the test's folder, never the system's service) scrapes
the paced bus of live_run.py every second, and its query API returns every mapped field and all
66 alarm series of each answering unit, the alarm that stood at 1 while it stood, and of the
unit gone silent no field any more (it had them) and an answering gauge of 0.

Needs promtool and prometheus (scripts/install-deps.sh prometheus; make test-prometheus).
Environment (tests/live/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO, KAR_SOURCE_DIR."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_run import (ALARM_KEY, ADDRESSES, CLEAR_S, METRICS, RISE_S, SILENT,  # noqa: E402
                      LiveRun)

EXAMPLES = os.path.join(os.environ.get("KAR_SOURCE_DIR", ""), "examples")
CONFIG = """global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: kar-bench
    static_configs:
      - targets: ["127.0.0.1:%d"]
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Examples(unittest.TestCase):
    def test_promtool_takes_the_configuration_and_the_rules_pass_their_tests(self):
        for args in (["check", "config", "prometheus.yml"],
                     ["test", "rules", "kar-alerts-test.yml"]):
            done = subprocess.run(["promtool"] + args, cwd=EXAMPLES, capture_output=True,
                                  text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


class Scraped(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kar-live-prometheus-")
        cls.live = LiveRun(cls.folder)
        cls.prometheus = None
        try:
            cls.start_prometheus()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_prometheus(cls):
        config = os.path.join(cls.folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write(CONFIG % cls.live.port)
        cls.api = "http://127.0.0.1:%d" % free_port()
        cls.log = open(os.path.join(cls.folder, "prometheus.log"), "w")
        cls.prometheus = subprocess.Popen(
            ["prometheus", "--config.file=" + config,
             "--storage.tsdb.path=" + os.path.join(cls.folder, "data"),
             "--web.listen-address=" + cls.api[len("http://"):]],
            stdout=cls.log, stderr=cls.log)
        if not cls.live.wait_for(cls.ready, 30, pause=0.2):
            raise AssertionError("prometheus did not become ready")

    @classmethod
    def ready(cls):
        try:
            return urllib.request.urlopen(cls.api + "/-/ready", timeout=1).status == 200
        except OSError:
            return False

    @classmethod
    def tearDownClass(cls):
        if cls.prometheus is not None:
            cls.prometheus.terminate()
            cls.prometheus.wait(20)
            cls.log.close()
        cls.live.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def query(self, expression):
        """The instant vector of expression: {address: value} (address "" when it has none)."""
        url = self.api + "/api/v1/query?" + urllib.parse.urlencode({"query": expression})
        reply = json.load(urllib.request.urlopen(url, timeout=5))
        self.assertEqual(reply["status"], "success", reply)
        return {r["metric"].get("address", ""): float(r["value"][1])
                for r in reply["data"]["result"]}

    def test_promtool_accepts_the_metrics(self):
        body = self.live.get("/metrics")[2]
        done = subprocess.run(["promtool", "check", "metrics"], input=body,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout + done.stderr, "")

    def test_the_query_api_returns_what_the_units_say(self):
        # Scraped once the alarm has stood and cleared.
        self.live.wait_for(lambda: self.live.since_start() > CLEAR_S + 2, CLEAR_S + 10)
        answering = [a for a in ADDRESSES if a != SILENT]
        for name in METRICS:
            self.assertEqual(sorted(self.query(name)), [str(a) for a in answering], name)
        alarms = self.query("count by (address) (kar_alarm)")
        self.assertEqual(alarms, {str(a): 66.0 for a in answering})
        stood = self.query('max_over_time(kar_alarm{key="%s"}[1m])' % ALARM_KEY)
        self.assertEqual(stood, {"1": 1.0, "2": 0.0, str(SILENT): 0.0})
        self.assertEqual(self.query('kar_alarm{key="%s"}' % ALARM_KEY), {"1": 0.0, "2": 0.0})
        self.assertEqual(self.query("kar_unit_answering"),
                         {str(a): (0.0 if a == SILENT else 1.0) for a in ADDRESSES})
        self.assertGreater(self.query('kar_rounds_lost_total{cause="no reply"}')[str(SILENT)], 0)
        # The silent unit's fields were there before it went silent, and are stale now.
        for name in METRICS:
            self.assertIn(str(SILENT), self.query("max_over_time(%s[1m])" % name), name)
        # The texts join on the key, as the example rules join them.
        joined = self.query('max_over_time(kar_alarm{key="%s"}[1m]) * on(key) group_left(text) '
                            'kar_alarm_info' % ALARM_KEY)
        self.assertEqual(joined["1"], 1.0)


if __name__ == "__main__":
    unittest.main()
