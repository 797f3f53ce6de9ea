#!/usr/bin/env bash
# The mipsel tools against the native ones over a pseudo-terminal: the mipsel kar-bench (under
# qemu-user, loading the mipsel kar.so) polls the native kar-sim, and the native kar-bench polls
# the mipsel kar-sim. Each pair runs two rounds and a setpoint change, which the simulator's
# state file must show.
# Usage: cross_e2e.sh EMULATOR_PREFIX MIPSEL_BUILD NATIVE_BUILD
set -euo pipefail

emulator=$1
mipsel=$2
native=$3
work=$(mktemp -d)
. "$(dirname "$0")/../../scripts/simulator-on-pty.sh"
trap 'stop_simulator; rm -rf "$work"' EXIT

# pair NAME SIM... -- BENCH...: one simulator, one bench run against it.
pair() {
  local name=$1; shift
  local sim=() bench=()
  while [ "$1" != -- ]; do sim+=("$1"); shift; done
  shift
  bench=("$@")
  start_simulator "$work/$name.sim" "${sim[@]}" --state-out "$work/$name.state"
  if ! "${bench[@]}" --port "$pty" --rounds 3 --control-after 2 temp 24 >"$work/$name.bench"; then
    cat "$work/$name.bench" >&2
    echo "$name: kar-bench failed" >&2
    exit 1
  fi
  stop_simulator
  grep -q "round 3" "$work/$name.bench" || { cat "$work/$name.bench" >&2
    echo "$name: no third round" >&2; exit 1; }
  grep -q '"sys_param": *\[ *240' "$work/$name.state" || { cat "$work/$name.state" >&2
    echo "$name: the setpoint did not reach the simulator" >&2; exit 1; }
  echo "$name: ok"
}

read -r -a run_mipsel <<<"$emulator"
pair mipsel-bench "$native/tools/kar_sim/kar-sim" -- \
  "${run_mipsel[@]}" "$mipsel/tools/kar_bench/kar-bench"
pair mipsel-sim "${run_mipsel[@]}" "$mipsel/tools/kar_sim/kar-sim" -- \
  "$native/tools/kar_bench/kar-bench" --plugin "$native/kar.so"
