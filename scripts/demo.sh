#!/usr/bin/env bash
# make demo: the unit simulator on a pseudo-terminal, kar-bench polling it for a few rounds with
# one setpoint change, the unit's commissioning report (build/demo-report.html, or the second
# argument, named on the last line), and the simulator stopped; the lines before the last show
# the change. Expects the native build (make build); the report needs python3-jinja2 (make demo
# installs it), no browser.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
sim=$build/tools/kar_sim/kar-sim
bench=$build/tools/kar_bench/kar-bench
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

# Paced, as a unit on a 9600-baud line answers: the latencies shown are a line's.
start_simulator "$work/sim.out" "$sim" --pace --scenario "$work/unit.json"
echo "== kar-sim serves a unit on $pty"

echo "== kar-bench: two rounds, the temperature setpoint to 24, one more round"
"$bench" --port "$pty" --fields examples/field-map.json --history "$work/history.bin" \
  --rounds 3 --control-after 2 --interval 500 temp 24

echo "== the device history, a line per stored record"
"$bench" decode --brief --fields examples/field-map.json "$work/history.bin" | tee "$work/decoded"

# The unit's commissioning report: probed, its own setpoints written back, three rounds. Quiet
# unless it fails, so that the change above stays in view.
report=${2:-$(cd "$build/.." && pwd)/demo-report.html}
"$bench" --port "$pty" --history "$work/history.bin" --fields examples/field-map.json \
  report -o "$report" --rounds 3 --with-control --site "make demo: kar-sim on $pty" \
  >/dev/null 2>"$work/report.err" || { cat "$work/report.err" >&2; exit 1; }

stop_simulator
# The change at a glance: the setpoint of the first stored record and of the last.
setpoint() { grep -o ' set [-0-9.]* °C' "$work/decoded" | sed -n "$1" | sed 's/ set //'; }
echo "== the temperature setpoint went from $(setpoint 1p) to $(setpoint '$p')"
echo "== done; the unit's commissioning report, for a browser: $report"
