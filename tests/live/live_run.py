"""kar-bench live against a paced kar-sim, for the live view's tests: a bus of three units at
115200 baud, unit 1 with an alarm (KAR_0, high pressure 1) that rises and clears and a return
air that warms up, unit 2 steady, unit 3 answering until SILENT_S and silent from then on (a
relay between kar-bench's pseudo-terminal and kar-sim's drops the requests to its address, as a
unit whose line was cut). kar-bench listens on a free port of 127.0.0.1, which its first note
names.

Environment (tests/live/CMakeLists.txt): KAR_BENCH, KAR_SIM, KAR_SO."""
import http.client
import json
import os
import re
import signal
import select
import subprocess
import termios
import threading
import time
import tty

ENV = os.environ
ADDRESSES = (1, 2, 3)
SILENT = 3
INTERVAL_MS = 500
RISE_S, CLEAR_S = 4.0, 9.0  # unit 1's alarm, since the simulator started
SILENT_S = 6.0  # unit 3 goes silent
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


class Relay:
    """A pseudo-terminal for kar-bench whose bytes go to and from kar-sim's, but for the requests
    to the silent unit once SILENT_S have passed since started."""

    def __init__(self, sim_line, started):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.sim = os.open(sim_line, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.sim)
        attributes = termios.tcgetattr(self.sim)
        attributes[4] = attributes[5] = termios.B115200  # kar-sim paces at the speed set
        termios.tcsetattr(self.sim, termios.TCSANOW, attributes)
        self.started = started
        self.request = b""
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.carry, daemon=True)
        self.thread.start()

    def carry(self):
        while not self.done.is_set():
            ready = select.select([self.master, self.sim], [], [], 0.05)[0]
            try:
                if self.sim in ready:
                    os.write(self.master, os.read(self.sim, 4096))
                if self.master in ready:
                    self.from_bench(os.read(self.master, 4096))
            except OSError:
                time.sleep(0.01)  # kar-bench has not opened its end yet, or closed it

    def from_bench(self, data):
        # A request is "~" VER ADR ... CR; the ADR is its 4th and 5th characters, in hex.
        for byte in data:
            self.request += bytes([byte])
            if byte != 0x0D:
                continue
            request, self.request = self.request, b""
            start = request.find(b"~")
            address = request[start + 3:start + 5] if start >= 0 else b""
            if address == b"%02X" % SILENT and time.monotonic() - self.started > SILENT_S:
                continue
            os.write(self.sim, request)

    def close(self):
        self.done.set()
        self.thread.join(5)
        for fd in (self.master, self.slave, self.sim):
            os.close(fd)


class LiveRun:
    """kar-sim and kar-bench live in folder; stop() ends both."""

    def __init__(self, folder):
        self.folder = folder
        line = os.path.join(folder, "line")
        sim = [ENV["KAR_SIM"], "--pace", "--baud", "115200", "--link", line,
               "--address", ",".join(str(a) for a in ADDRESSES)]
        for address in ADDRESSES:
            path = os.path.join(folder, "unit%d.json" % address)
            with open(path, "w") as f:
                json.dump(scenario(address), f)
            sim += ["--scenario", "%d=%s" % (address, path)]
        with open(os.path.join(folder, "map.json"), "w", encoding="utf-8") as f:
            json.dump(FIELD_MAP, f)
        self.sim = subprocess.Popen(sim, stdout=subprocess.PIPE, text=True)
        self.sim.stdout.readline()  # "pty PATH": the link is there
        self.sim_started = time.monotonic()
        self.relay = Relay(line, self.sim_started)
        self.history = os.path.join(folder, "history.bin")
        self.bench = subprocess.Popen(
            [ENV["KAR_BENCH"], "--port", self.relay.path, "--plugin", ENV["KAR_SO"],
             "--baud", "115200",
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
        self.relay.close()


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
