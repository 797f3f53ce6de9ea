#!/usr/bin/env bash
# make demo: the unit simulator on a pseudo-terminal, kar-bench polling it for a few rounds with
# one setpoint change, then the unit's commissioning report (build/demo-report.html, named on
# the last line), and the simulator stopped. Expects the native build (make build); the report
# needs python3-jinja2 (make demo installs it), no browser.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
sim=$build/tools/simulator/kar-sim
bench=$build/tools/bench_runner/kar-bench
for program in "$sim" "$bench"; do
  [ -x "$program" ] || { echo "demo: $program is missing; run make demo" >&2; exit 1; }
done

work=$(mktemp -d)
. scripts/simulator-on-pty.sh
trap 'stop_simulator; rm -rf "$work"' EXIT

# A unit with a few alarms set: high pressure 1, return-air humidity above its setpoint, a
# blocked filter.
cat >"$work/unit.json" <<'JSON'
{
  "analog": [235, 512, 180, 0, 0, 0, 0, -15, 240, 250, 0, 0, 0, 0, 0],
  "switch_state": [1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
  "sys_param": [220, 500, 20, 50, 0, 0],
  "alarm_bits": [0, 2, 0, 65, 0, 0, 0, 0, 0, 0]
}
JSON

start_simulator "$work/sim.out" "$sim" --scenario "$work/unit.json" --state-out "$work/state.json"
echo "== kar-sim serves a unit on $pty"

echo "== kar-bench: two rounds, the temperature setpoint to 24, one more round"
"$bench" --port "$pty" --history "$work/history.bin" --rounds 3 --control-after 2 temp 24

echo "== the simulator's parameters after the change"
cat "$work/state.json"
echo "== the device history, decoded: each stored record and its temperature setpoint"
"$bench" decode "$work/history.bin" | grep -E '^history record|sys_param\[0\]'

# The unit's commissioning report: probed, its own setpoints written back, three rounds. Quiet
# unless it fails, so that the change above stays in view.
report=$(cd "$build/.." && pwd)/demo-report.html
"$bench" --port "$pty" --history "$work/history.bin" --fields examples/field-map.json \
  report -o "$report" --rounds 3 --with-control --site "make demo: kar-sim on $pty" \
  >/dev/null 2>"$work/report.err" || { cat "$work/report.err" >&2; exit 1; }

stop_simulator
echo "== done; the unit's commissioning report, for a browser: $report"
