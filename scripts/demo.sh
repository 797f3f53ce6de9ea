#!/usr/bin/env bash
# make demo: the unit simulator on a pseudo-terminal, kar-bench polling it for a few rounds with
# one setpoint change, then the simulator stopped; its last lines show the change. Expects the
# native build (make build).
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

start_simulator "$work/sim.out" "$sim" --scenario "$work/unit.json"
echo "== kar-sim serves a unit on $pty"

echo "== kar-bench: two rounds, the temperature setpoint to 24, one more round"
"$bench" --port "$pty" --fields examples/field-map.json --history "$work/history.bin" \
  --rounds 3 --control-after 2 --interval 500 temp 24

echo "== the device history, a line per stored record"
"$bench" decode --brief --fields examples/field-map.json "$work/history.bin" | tee "$work/decoded"

stop_simulator
# The change at a glance: the setpoint of the first stored record and of the last.
setpoint() { grep -o ' set [-0-9.]* °C' "$work/decoded" | sed -n "$1" | sed 's/ set //'; }
echo "== the temperature setpoint went from $(setpoint 1p) to $(setpoint '$p')"
