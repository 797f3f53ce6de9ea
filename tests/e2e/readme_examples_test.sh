#!/usr/bin/env bash
# Runs every example command of the README, so that none of them goes stale: each line of an sh
# block that starts with "$B/" (with its continuation lines), in order, in a folder of this
# test's own that holds a link to examples/ ($E, as the README sets it). A paced kar-sim stands in for every port: an
# example that starts one in the background ("... &") is the line's simulator until the next;
# /dev/ttyUSB0 and /dev/pts/N become its pty, /tmp/ becomes this test's folder. Bounds are added
# where an example would run until stopped: --rounds 2 for a poll or a report without --rounds,
# a range of 0-7 for a scan without one or an --address list; --reply-timeout 400 where a
# command takes one and gives none (the line settles that long); live listens on a free port. A
# kar-sim in the foreground is started and stopped.
# Every example must exit 0 (a kar-sim: start, and stop with 0 on SIGTERM).
# Usage: readme_examples_test.sh SOURCE_DIR BUILD_DIR [README]
set -euo pipefail
source_dir=$1
build_dir=$2
readme=${3:-$source_dir/README.md}
# shellcheck source=scripts/simulator-on-pty.sh
source "$source_dir/scripts/simulator-on-pty.sh"

work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT
ln -s "$source_dir/examples" "$work/examples"
export B=$build_dir/tools E=$work/examples KAR_LOCK_DIR=$work
failures=0

fail() {
  echo "FAILED: $1" >&2
  [ -n "${2:-}" ] && sed 's/^/  | /' "$2" >&2
  failures=$((failures + 1))
}

# The example commands, one a line: comments dropped, continuation lines joined.
mapfile -t examples < <(awk '
  /^```sh[[:space:]]*$/ { inside = 1; next }
  inside && /^```/ { inside = 0; next }
  !inside { next }
  joining { line = line " " $0 }
  !joining && /^\$B\// { line = $0; joining = 1 }
  joining && !/\\$/ { sub(/[[:space:]]+# .*$/, "", line); gsub(/\\ +/, "", line)
                      print line; joining = 0 }' "$readme")
[ ${#examples[@]} -gt 0 ] || { echo "the README has no example commands (\$B/...)" >&2; exit 1; }

# start_line_simulator COMMAND: the background simulator of the examples from now on.
start_line_simulator() {
  stop_simulator
  start_simulator "$work/sim.out" bash -c "cd '$work' && exec $1" || return 1
  line_pty=$pty
}

line_pty=
for example in "${examples[@]}"; do
  command=${example//\/tmp\//$work/}
  # shellcheck disable=SC2016 # the example's own $B, as written
  case $command in
    '$B/kar_sim/kar-sim'*)
      if [[ " $command " != *" --pace "* ]]; then
        fail "$example: a kar-sim example without --pace"
        continue
      fi
      if [[ $command == *'&' ]]; then
        start_line_simulator "${command%&}" || fail "$example" "$work/sim.out"
      else
        saved_pid=$sim_pid saved_pty=$pty
        sim_pid=
        if start_simulator "$work/sim-fg.out" bash -c "cd '$work' && exec $command"; then
          stop_simulator
          [ "$sim_status" = 0 ] || fail "$example: exit $sim_status on SIGTERM" "$work/sim-fg.out"
        else
          fail "$example" "$work/sim-fg.out"
        fi
        sim_pid=$saved_pid pty=$saved_pty
      fi
      continue ;;
  esac
  if [[ $command == *' --port '* ]]; then
    if [ -z "$line_pty" ]; then
      start_line_simulator "$B/kar_sim/kar-sim --pace --address 1,2,5" ||
        fail "the stand-in simulator" "$work/sim.out"
    fi
    command=${command//\/dev\/ttyUSB0/$line_pty}
    command=${command//\/dev\/pts\/N/$line_pty}
    words=" $command "
    if [[ $words != *" --rounds "* ]] &&
       ! [[ $words =~ \ (on|off|temp|humidity|signal|signals|settings|decode|scan|probe|plot|ports)\  ]]; then
      command="$command --rounds 2"
    fi
    # The line settles for a reply time-out when it opens: a short one keeps the test short.
    if [[ $words != *" --reply-timeout "* ]] &&
       ! [[ $words =~ \ (scan|signals|settings|decode|plot|ports)\  ]]; then
      command="$command --reply-timeout 400"
    fi
    if [[ $words =~ \ live\  ]] && [[ $words != *" --listen "* ]]; then
      command="$command --listen 127.0.0.1:0"
    fi
    if [[ $words =~ \ scan\  ]] && ! [[ $words =~ \ scan\ [0-9] ]] &&
       [[ $words != *" --address "* ]]; then
      command=${command/ scan/ scan 0-7}
    fi
  fi
  status=0
  (cd "$work" && timeout 40 bash -c "$command") >"$work/out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "$example (run as: $command): exit $status" "$work/out"
done
stop_simulator
[ "$failures" = 0 ] || { echo "$failures of ${#examples[@]} README examples failed" >&2; exit 1; }
echo "${#examples[@]} README examples ran"
