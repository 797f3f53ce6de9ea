"""kar-bench live against a paced kar-sim, for the live view's tests: a bus of three units at
115200 baud, unit 1 with an alarm (KAR_0, high pressure 1) that rises and clears and a return
air that warms up, unit 2 steady, unit 3 silent (no unit at its address). kar-bench listens on a
free port of 127.0.0.1, which its first note names.

Environment (tests/live/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO."""
import http.client
import json
import os
import re
import signal
import subprocess
import threading
import time

ENV = os.environ
ADDRESSES = (1, 2, 3)
SILENT = 3
INTERVAL_MS = 500
RISE_S, CLEAR_S = 4.0, 9.0  # unit 1's alarm, since the simulator started
ALARM_KEY, ALARM_TEXT = "KAR_0", "高压1报警"
FIELD_MAP = {
    "analog[0]": {"name": "return air temperature", "unit": "°C", "scale": 0.1,
                  "metric": "return_air_temperature"},
    "analog[1]": {"name": "return air humidity", "unit": "%", "scale": 0.1},
    "analog[11]": {"name": "discharge pressure", "unit": "kPa"},
    "switch_state[3]": {"name": "compressor 1 running"},
}
# Every mapped field's metric, the two setpoints with them.
METRICS = ("kar_return_air_temperature_celsius", "kar_analog_1_ratio", "kar_analog_11_pascals",
           "kar_switch_state_3", "kar_temperature_setpoint_celsius", "kar_humidity_setpoint_ratio")


def unit_data(analog_0, alarm_byte_1):
    return {"analog": [analog_0, 512] + [0] * 9 + [1450, 0, 0, 0],
            "alarm_bits": [0, alarm_byte_1] + [0] * 8}


def scenario(address):
    if address == 1:
        document = unit_data(235, 0)
        document["steps"] = [dict(unit_data(262, 0x02), after_s=RISE_S),
                             dict(unit_data(248, 0), after_s=CLEAR_S)]
        return document
    return unit_data(241, 0)


class LiveRun:
    """kar-sim and kar-bench live in folder; stop() ends both."""

    def __init__(self, folder):
        self.folder = folder
        line = os.path.join(folder, "line")
        sim = [ENV["KAR_SIM"], "--pace", "--baud", "115200", "--link", line,
               "--address", ",".join(str(a) for a in ADDRESSES if a != SILENT)]
        for address in ADDRESSES:
            if address == SILENT:
                continue
            path = os.path.join(folder, "unit%d.json" % address)
            with open(path, "w") as f:
                json.dump(scenario(address), f)
            sim += ["--scenario", "%d=%s" % (address, path)]
        with open(os.path.join(folder, "map.json"), "w", encoding="utf-8") as f:
            json.dump(FIELD_MAP, f)
        self.sim = subprocess.Popen(sim, stdout=subprocess.PIPE, text=True)
        self.sim.stdout.readline()  # "pty PATH": the link is there
        self.sim_started = time.monotonic()
        self.history = os.path.join(folder, "history.bin")
        self.bench = subprocess.Popen(
            [ENV["KAR_BENCH"], "--port", line, "--plugin", ENV["KAR_SO"], "--baud", "115200",
             "--address", ",".join(str(a) for a in ADDRESSES), "--fields",
             os.path.join(folder, "map.json"), "--interval", str(INTERVAL_MS),
             "--reply-timeout", "150", "--history", self.history, "--brief",
             "live", "--listen", "127.0.0.1:0"],
            cwd=folder, env=dict(ENV, KAR_LOCK_DIR=folder), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        first = self.bench.stdout.readline()
        match = re.search(r"the page at (http://127\.0\.0\.1:(\d+))/", first)
        if not match:
            self.stop()
            raise AssertionError("no address in the first note: %r %s" %
                                 (first, self.bench.stderr.read()))
        self.url, self.port = match.group(1), int(match.group(2))
        self.lines = [first]
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.bench.stdout:
            self.lines.append(line)

    def since_start(self):
        return time.monotonic() - self.sim_started

    def get(self, path, timeout=2.0):
        """(status, content type, body as text) of a GET."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request("GET", path)
            reply = connection.getresponse()
            return reply.status, reply.getheader("Content-Type"), reply.read().decode("utf-8")
        finally:
            connection.close()

    def state(self):
        return json.loads(self.get("/state.json")[2])

    def wait_for(self, what, timeout, pause=0.1):
        """Asks what() until it is true; its last value."""
        until = time.monotonic() + timeout
        while True:
            value = what()
            if value or time.monotonic() > until:
                return value
            time.sleep(pause)

    def interrupt(self):
        """Ctrl-C: SIGINT to kar-bench; (exit status, seconds it took to end)."""
        asked = time.monotonic()
        self.bench.send_signal(signal.SIGINT)
        status = self.bench.wait(10)
        return status, time.monotonic() - asked

    def stop(self):
        for process in (self.bench, self.sim):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def parse_metrics(text):
    """{(name, frozenset of (label, value))): value} of an exposition text."""
    sample = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
    label = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
    out = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        m = sample.match(line)
        if not m:
            raise AssertionError("not a sample line: %r" % line)
        labels = frozenset(label.findall(m.group(2) or ""))
        out[(m.group(1), labels)] = float(m.group(3))
    return out


def of_unit(metrics, name, address, **labels):
    """The sample of name for the unit at address (and the other labels), or None."""
    want = {("address", str(address))} | {(k, v) for k, v in labels.items()}
    for (metric, have), value in metrics.items():
        if metric == name and want <= have:
            return value
    return None
