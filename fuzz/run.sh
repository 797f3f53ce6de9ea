#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for a bounded time, starting from its seed corpus in
# fuzz/corpus/. Any finding (a failed check, a sanitizer report, a crash, a time-out, memory
# running out) fails the run; the input that found it is kept in BUILD_DIR/findings/. What a run
# adds to the corpus stays in BUILD_DIR/corpus/ (fuzz/merge.sh takes it into the seeds).
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
#   (targets: reply control settings frame; all four by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR SECONDS [TARGET...]}" && pwd)
seconds=${2:?usage: $0 BUILD_DIR SECONDS [TARGET...]}
shift 2
. "$here/fuzz_env.sh"
pick_targets "$@"

mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"   # what the run adds; the seeds in the repo stay as they are
  log="$build/fuzz-$t.log"
  mkdir -p "$work"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  echo "fuzz: $t for ${seconds}s"
  if "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
       "${dict[@]}" "$work" "$here/corpus/$t" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz: $t /" || true
  else
    echo "fuzz: $t FOUND A FAULT (log: $log)"
    tail -n 40 "$log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/findings/" >&2
  exit 1
fi
