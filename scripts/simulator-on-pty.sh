# Sourced: starts kar-sim on a pseudo-terminal and stops it again.
#   start_simulator OUT COMMAND...   runs COMMAND (a kar-sim) in the background with its output
#                                    in OUT, waits for its "pty PATH" line, sets sim_pid and pty
#   stop_simulator                   stops it (safe to call twice, e.g. from an EXIT trap)
sim_pid=
pty=

stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}

start_simulator() {
  local out=$1 word path
  shift
  "$@" >"$out" &
  sim_pid=$!
  pty=
  for _ in $(seq 300); do
    read -r word path <"$out" 2>/dev/null || true
    if [ "${word:-}" = pty ] && [ -n "${path:-}" ]; then pty=$path; return 0; fi
    kill -0 "$sim_pid" 2>/dev/null || { echo "the simulator did not start" >&2; return 1; }
    sleep 0.1
  done
  echo "the simulator printed no pseudo-terminal" >&2
  return 1
}
