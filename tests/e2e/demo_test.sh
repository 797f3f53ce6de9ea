#!/usr/bin/env bash
# make demo shows the setpoint change at a glance: 22 -> 24 within its last 5 lines (the report
# it writes goes to this test's own folder).
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
KAR_LOCK_DIR=$work "$source_dir/scripts/demo.sh" "$build_dir" "$work/demo-report.html" \
  >"$work/out" 2>&1 || {
  cat "$work/out"
  exit 1
}
tail -n 5 "$work/out" >"$work/last"
if ! grep -q 'went from 22\.0 °C to 24\.0 °C' "$work/last"; then
  echo "the last 5 lines of make demo do not show 22 -> 24:" >&2
  cat "$work/out" >&2
  exit 1
fi
# The unit is paced, as on a real line: its replies take the wire's time.
if ! grep -q 'reply latency median [1-9][0-9]* ms' "$work/out"; then
  echo "make demo's summary shows no reply latency of a paced line:" >&2
  cat "$work/out" >&2
  exit 1
fi
