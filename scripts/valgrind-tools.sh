#!/usr/bin/env bash
# Runs the tools under valgrind memcheck: kar-sim serving a pseudo-terminal with faults in some
# replies, kar-bench polling it (a control request, a history, a recorded scenario), reloading
# the history and decoding it. A memory error or a definite leak in either tool fails, and so
# does a tool ending with another status than the run calls for.
# Usage: scripts/valgrind-tools.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
memcheck=$here/memcheck.sh
sim=$build/tools/kar_sim/kar-sim
bench=$build/tools/kar_bench/kar-bench
for program in "$sim" "$bench"; do
  [ -x "$program" ] || { echo "valgrind-tools: $program is missing" >&2; exit 1; }
done
logs=$build/valgrind-tools
rm -rf "$logs" && mkdir -p "$logs"

. "$here/simulator-on-pty.sh"
trap stop_simulator EXIT

# finish NAME STATUS EXPECTED: reports how a tool ended; 99 is memcheck's own status.
finish() {
  local name=$1 status=$2 expected=$3 log=$logs/$1.log
  if [ "$status" = "$expected" ]; then
    echo "valgrind-tools: clean  $name"
    return 0
  fi
  if [ "$status" = 99 ]; then
    echo "valgrind-tools: FAILED $name: memcheck found errors or a leak (log: $log)"
  else
    echo "valgrind-tools: FAILED $name: exit status $status, not $expected (log: $log)"
  fi
  tail -n 60 "$log"
  return 1
}

# run NAME EXPECTED PROGRAM [ARG...]: one tool run to its end under memcheck.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  "$memcheck" "$@" >"$logs/$name.out" 2>"$logs/$name.log" || status=$?
  finish "$name" "$status" "$expected"
}

# Faults only in the replies to 0x47, one in three, so that rounds are lost and others publish.
start_simulator "$logs/kar-sim.out" "$memcheck" "$sim" --fault-one-in 3 --seed 3 --fault-cid2 0x47 \
  --log "$logs/sim-requests.jsonl" --state-out "$logs/sim-state.json" 2>"$logs/kar-sim.log" ||
  { echo "valgrind-tools: kar-sim did not start" >&2; tail "$logs/kar-sim.log"; exit 1; }

# Under memcheck both ends run many times slower: a reply may take seconds.
poll=(--port "$pty" --history "$logs/history.bin" --reply-timeout 3000 --interval 0)
failed=0
run kar-bench-poll 0 "$bench" "${poll[@]}" --json --rounds 6 --control-after 2 temp 24 \
  --record "$logs/recorded.json" || failed=1
run kar-bench-reload 0 "$bench" "${poll[@]}" --rounds 1 || failed=1
run kar-bench-decode 0 "$bench" decode "$logs/history.bin" || failed=1

stop_simulator
finish kar-sim "$sim_status" 0 || failed=1
exit "$failed"
