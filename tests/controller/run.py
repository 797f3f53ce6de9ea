#!/usr/bin/python3
"""make test-controller: the package on an emulated controller, a 32-bit little-endian MIPS
board with its own kernel, whose second and third serial ports are pseudo-terminals on which
native kar-sims play the units.

Fetches Debian's kernel and busybox once (into the cache folder), builds the initramfs
(image.py), boots it under qemu-system-mipsel, reads the guest's console and checks what the
guest's /init (init.sh) reports against the scenario and the simulators' state. Prints one line
per checked item and a line of figures; exits 1 when an item failed.

Usage: run.py --native BUILD --mipsel BUILD --package TAR --sysroot DIR --cache DIR
       run.py --native BUILD --bench KAR_COUNT --package TAR --sysroot DIR --cache DIR
"""
import argparse
import glob
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import image  # noqa: E402
from records import expected_record, record_difference  # noqa: E402

KERNEL_META = "linux-image-4kc-malta:mipsel"
BUSYBOX = "busybox-static:mipsel"
BUS = (3, 7, 12, 14)         # the units on ttyS2, as the scan must find them
TIMEOUT_S = 270              # the guest's whole run, boot to power-off
BENCH_ROUNDS = 1000          # make bench: kar_count's rounds, in the guest and under qemu-user
# Unit tests not run in the guest (ctest names), and why.
LEAVE_OUT = {r"^Exports\.": "they read kar.so with the build machine's nm, which a controller "
                            "does not have"}
# The controls the guest sends, in order, and what each leaves in the unit's state.
CONTROLS = (("on", "switch_state", 0, 1), ("off", "switch_state", 0, 0),
            ("temp 24", "sys_param", 0, 240), ("humidity 45", "sys_param", 1, 450),
            ("signal 150800310010 25", "sys_param", 0, 250),
            ("signal 150800340010 55", "sys_param", 1, 550),
            ("signal 140800280010", "switch_state", 0, 1),
            ("signal 140800300010", "switch_state", 0, 0))
SPEEDS = {getattr(termios, "B%d" % b): b for b in (1200, 2400, 4800, 9600, 19200, 38400,
                                                   57600, 115200)}


class Report:
    def __init__(self):
        self.failed = 0

    def item(self, ok, text):
        self.failed += 0 if ok else 1
        print("%s %s" % ("ok  " if ok else "FAIL", text), flush=True)


def fetch(cache):
    """The kernel and busybox, unpacked under cache/debs (downloaded once)."""
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    depends = subprocess.run(["apt-cache", "depends", KERNEL_META], check=True,
                             capture_output=True, text=True).stdout
    kernel = re.search(r"Depends: (linux-image-[^\s:]+)", depends).group(1) + ":mipsel"
    unpacked = {}
    for package in (kernel, BUSYBOX):
        name = package.split(":")[0]
        where = os.path.join(debs, name)
        if not os.path.isdir(where):
            if not glob.glob(os.path.join(debs, name + "_*.deb")):
                subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", package], cwd=debs, check=True,
                               stdout=subprocess.DEVNULL)
            (deb,) = glob.glob(os.path.join(debs, name + "_*.deb"))
            subprocess.run(["dpkg-deb", "-x", deb, where + ".partial"], check=True)
            os.rename(where + ".partial", where)
        unpacked[name] = where
    (vmlinux,) = glob.glob(os.path.join(unpacked[kernel.split(":")[0]], "boot", "vmlinu[xz]-*"))
    return vmlinux, unpacked["busybox-static"]


class Unit:
    """A native kar-sim on a pseudo-terminal of its own, with its state file."""

    def __init__(self, sim, folder, name, args):
        self.state = os.path.join(folder, name + "-state.json")
        self.process = subprocess.Popen(
            [sim, "--pace", "--state-out", self.state] + args,
            stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        if first[:1] != ["pty"]:
            raise SystemExit("controller: kar-sim printed no pty")
        self.pty = first[1]

    def read_state(self):
        try:
            with open(self.state) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class SpeedWatch(threading.Thread):
    """The speeds the host's end of a pty is set to, in the order they came (tcgetattr)."""

    def __init__(self, pty):
        super().__init__(daemon=True)
        # Opened only to look at its settings: never read, so no byte is taken from the line.
        self.fd = os.open(pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.seen = []
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            speed = SPEEDS.get(termios.tcgetattr(self.fd)[5], 0)
            if not self.seen or self.seen[-1] != speed:
                self.seen.append(speed)
            time.sleep(0.01)

    def stop(self):
        self.done.set()
        self.join()
        os.close(self.fd)


def console_lines(stream, lines):
    for raw in iter(stream.readline, b""):
        lines.put(raw.decode(errors="replace").rstrip("\r\n"))
    lines.put(None)


def json_lines(output):
    found = []
    for line in output:
        if line.startswith("{"):
            try:
                found.append(json.loads(line))
            except ValueError:
                pass
    return found


def events(output, kind):
    return [e for e in json_lines(output) if e.get("event") == kind]


class Checks:
    """What the guest reports, checked as it comes."""

    def __init__(self, report, scenario, single, bus, speeds):
        self.report, self.scenario = report, scenario
        self.single, self.bus, self.speeds = single, bus, speeds
        self.values = {}
        self.unit_seconds = 0.0
        self.history = {}

    def records_equal(self, records, device_ids):
        for record in records:
            device_id = device_ids.get(record.get("address", 1), 0)
            difference = record_difference(expected_record(self.scenario, device_id),
                                           record.get("hex", ""))
            if difference:
                return "unit %s: %s" % (record.get("address", 1), difference)
        return None

    def unit(self, name, count, status, seconds):
        self.unit_seconds += float(seconds)
        self.report.item(status == "0", "unit %s: %s tests, exit %s, %.1f s in the guest" %
                         (name, count, status, float(seconds)))

    def step(self, name, status, output):
        if name == "poll":
            records = events(output, "record")
            difference = self.records_equal(records, {1: 1})
            self.report.item(status == "0" and len(records) == 5 and not difference,
                             "poll on ttyS1: %d records of 5 rounds, exit %s%s" % (
                                 len(records), status, ", " + difference if difference else
                                 ", each equal to the scenario byte for byte (signed values, "
                                 "0xFFFF, alarm bits)" if records else ""))
        elif name.startswith("control "):
            self.control(name[len("control "):], status, output)
        elif name.startswith("history-"):
            self.history[name] = (status, output)
            if name == "history-reload":
                self.history_check()
        elif name == "bus":
            records = events(output, "record")
            ids = {address: 1 + n for n, address in enumerate(BUS)}
            per_unit = sorted({r.get("address") for r in records})
            difference = self.records_equal(records, ids)
            self.report.item(status == "0" and per_unit == list(BUS) and len(records) == 8 and
                             not difference,
                             "bus on ttyS2: units %s, %d records, %s" % (
                                 per_unit, len(records), difference or "each equal to the "
                                 "scenario under its own data id"))
        elif name == "scan":
            found = [u.get("address") for u in events(output, "unit")]
            self.report.item(status == "0" and found == list(BUS),
                             "scan 0-15 on ttyS2: found %s, the line has %s" % (found,
                                                                               list(BUS)))
        elif name == "baud1200":
            records = events(output, "record")
            seen = list(self.speeds.seen)
            self.report.item(status == "0" and len(records) == 1 and 1200 in seen,
                             "--baud 1200: %d record, exit %s; the host's end of ttyS2 "
                             "as tcgetattr saw it: %s" % (len(records), status,
                                                            " -> ".join(map(str, seen))))
        else:
            self.report.item(status == "0", "%s: exit %s" % (name, status))

    def control(self, words, status, output):
        (group, index, after) = next((g, i, a) for w, g, i, a in CONTROLS if w == words)
        controls = events(output, "control")
        outcome = controls[0].get("outcome") if len(controls) == 1 else None
        deadline = time.time() + 5
        state = self.single.read_state()
        while state.get(group, [None] * (index + 1))[index] != after and time.time() < deadline:
            time.sleep(0.05)
            state = self.single.read_state()
        value = state.get(group, [None] * (index + 1))[index]
        self.report.item(status == "0" and outcome == 1 and value == after,
                         "control %s: outcome %s, exit %s; the unit's %s[%d] is %s (want %s)" %
                         (words, outcome, status, group, index, value, after))

    def history_check(self):
        killed = self.values.get("killed_status")
        stored = events(self.history["history-decode"][1], "record")
        reload_status, reload_output = self.history["history-reload"]
        first = (events(reload_output, "record") or [{}])[0]
        last = stored[-1] if stored else {}
        ok = (killed == "137/SIGKILL" and len(stored) >= 3 and first.get("source") == "cache" and
              first.get("stored") == "reloaded" and first.get("hex") == last.get("hex") and
              first.get("stamp") == last.get("stamp") and reload_status == "0")
        self.report.item(ok, "history after kill -9 (exit %s): %d records stored, the next "
                         "start reloaded %s (source %s, stamp %s, last stored %s)" % (
                             killed, len(stored),
                             "the last one" if last and first.get("hex") == last.get("hex")
                             else "not the last one", first.get("source"), first.get("stamp"),
                             last.get("stamp")))


def run(args):
    report = Report()
    cache = os.path.abspath(args.cache)
    vmlinux, busybox = fetch(cache)
    folder = tempfile.mkdtemp(prefix="run-", dir=cache)
    units = []
    try:
        probe = os.path.join(folder, "probe")
        subprocess.run(["mipsel-linux-gnu-gcc", "-O1", "-Wall", "-Wextra", "-o", probe,
                        os.path.join(HERE, "probe.c")], check=True)
        initrd = os.path.join(folder, "initrd")
        made = time.time()
        runs, left_out = image.build(argparse.Namespace(
            sysroot=args.sysroot, busybox=busybox, package=args.package, probe=probe,
            mipsel_build=None if args.bench else args.mipsel,
            bench_programs=[args.bench] if args.bench else [],
            source=os.path.dirname(os.path.dirname(HERE)),
            leave_out=LEAVE_OUT, out=initrd))
        print("image: %d unit test programs, %.1f MB, made in %.1f s" % (
            len(runs), os.path.getsize(initrd) / 1e6, time.time() - made), flush=True)
        for why, names in left_out.items():
            print("left out: %s (%d tests): %s" % (", ".join(names), len(names), why))

        scenario_file = os.path.join(HERE, "scenario.json")
        with open(scenario_file) as f:
            scenario = json.load(f)
        sim = os.path.join(args.native, "tools/kar_sim/kar-sim")
        single = Unit(sim, folder, "ttyS1", ["--scenario", scenario_file])
        units.append(single)
        bus = Unit(sim, folder, "ttyS2", ["--scenario", scenario_file, "--address",
                                          ",".join(map(str, BUS))])
        units.append(bus)
        speeds = SpeedWatch(bus.pty)
        speeds.start()
        checks = Checks(report, scenario, single, bus, speeds)
        return guest(args, report, checks, vmlinux, initrd, single, bus, speeds)
    finally:
        for unit in units:
            unit.stop()
        shutil.rmtree(folder, ignore_errors=True)


def guest(args, report, checks, vmlinux, initrd, single, bus, speeds):
    command = ["qemu-system-mipsel", "-M", "malta", "-cpu", "24Kf", "-m", "512",
               "-kernel", vmlinux, "-initrd", initrd,
               "-append", "console=ttyS0 quiet panic=-1 kar.bus=" + ",".join(map(str, BUS)) +
               (" kar.mode=bench kar.rounds=%d" % BENCH_ROUNDS if args.bench else ""),
               "-display", "none", "-monitor", "none", "-nic", "none", "-vga", "none", "-no-reboot", "-serial", "stdio",
               "-chardev", "serial,id=s1,path=" + single.pty, "-serial", "chardev:s1",
               "-chardev", "serial,id=s2,path=" + bus.pty, "-serial", "chardev:s2"]
    started = time.time()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    lines = queue.Queue()
    threading.Thread(target=console_lines, args=(qemu.stdout, lines), daemon=True).start()
    deadline = started + args.timeout
    boot_s = None
    section, output, console = None, [], []
    done = False
    try:
        while True:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                line = ""
            if line is None or time.time() > deadline:
                break
            console.append(line)
            if not line.startswith("@@ "):
                if section is not None:
                    output.append(line)
                continue
            words = line[3:].split(" ")
            if words[0] == "init":
                boot_s = time.time() - started
            elif words[0] == "begin":
                section, output = " ".join(words[1:]), []
            elif words[0] == "end":
                name, status = " ".join(words[1:-1]), words[-1]
                if name.startswith("unit-"):
                    print("\n".join("  | " + o for o in output))
                else:
                    checks.step(name, status, output)
                section = None
            elif words[0] == "unit":
                checks.unit(*words[1:5])
            elif words[0] == "value":
                checks.values[words[1]] = " ".join(words[2:])
            elif words[0] == "done":
                done = True
    finally:
        if qemu.poll() is None:
            try:
                qemu.wait(10 if done else 0.1)
            except subprocess.TimeoutExpired:
                os.kill(qemu.pid, signal.SIGKILL)
                qemu.wait()
        speeds.stop()
    total_s = time.time() - started
    if not done:
        report.item(False, "the guest did not finish (%s); its console's end:" % (
            "over %d s" % args.timeout if qemu.returncode in (None, -signal.SIGKILL)
            else "QEMU ended with %s" % qemu.returncode))
        print("\n".join("  | " + line for line in console[-40:]))
        return 1
    v = checks.values
    if args.bench:
        return bench_figures(args.bench, v, boot_s)
    report.item(v.get("unaligned_action") == "1", "unaligned accesses set to signal "
                "(unaligned_action %s)" % v.get("unaligned_action"))
    report.item(v.get("unaligned_before") == v.get("unaligned_after"),
                "unaligned counter: %s before, %s after" % (v.get("unaligned_before"),
                                                            v.get("unaligned_after")))
    report.item(v.get("probe_status", "").endswith("/SIGBUS"),
                "probe's unaligned 32-bit load: exit %s, SIGBUS wanted" % v.get("probe_status"))
    fixed = v.get("unaligned_fixed", "")
    report.item(v.get("fixed_probe_status") == "0" and fixed.isdigit() and
                int(fixed) > int(v.get("unaligned_after", "0")),
                "the counter counts: with fix-ups the probe ran (exit %s), counter %s -> %s" %
                (v.get("fixed_probe_status"), v.get("unaligned_after"), fixed))
    t0, t1, t2 = (float(t) for t in v.get("times", "0 0 0").split())
    print("figures: boot %.1f s (QEMU start to /init), unit tests %.1f s, kar-bench %.1f s, "
          "QEMU start to power-off %.1f s" % (boot_s or 0, t1 - t0, t2 - t1, total_s),
          flush=True)
    if report.failed:
        print("controller: %d items failed" % report.failed)
    return 1 if report.failed else 0


def cpu_us_under_qemu_user(kar_count, work):
    """kar_count's CPU time per piece of work under qemu-user, beside the guest's."""
    out = subprocess.run(["qemu-mipsel-static", "-L", image.CROSS_ROOT, kar_count, work,
                          str(BENCH_ROUNDS), "--cpu-time"], capture_output=True, text=True)
    return float(out.stderr.split()[-1]) if out.returncode == 0 else float("nan")


def bench_figures(kar_count, values, boot_s):
    """make bench's lines for the emulated controller; 1 when a figure is missing."""
    try:
        guest_us = [float(values["cpu_us_" + w].split()[-1]) for w in ("round", "recorded")]
        paced_ms = (float(values["rounds_11_s"]) - float(values["rounds_1_s"])) / 10 * 1000
    except (KeyError, ValueError, IndexError):
        print("controller: a figure is missing: %s" % values)
        return 1
    user_us = [cpu_us_under_qemu_user(kar_count, w) for w in ("round", "recorded")]
    print("%d rounds each                           guest (kernel)     qemu-user" % BENCH_ROUNDS)
    for what, guest_value, user_value in zip(("off", "on"), guest_us, user_us):
        print("poll round, CPU time, call log %-3s     %11.1f us  %11.1f us" % (
            what, guest_value, user_value))
    print("kar-bench round on ttyS2, paced 9600 %11.1f ms   (wire time 364.6 ms)" % paced_ms)
    print("boot to /init                        %11.1f s" % (boot_s or 0))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--mipsel", help="the mipsel build whose unit tests run")
    parser.add_argument("--package", required=True)
    parser.add_argument("--sysroot", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--timeout", type=int, default=TIMEOUT_S)
    parser.add_argument("--bench", metavar="KAR_COUNT",
                        help="make bench: the figures of this mipsel kar_count and of kar-bench's "
                             "paced round, instead of the checks")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
