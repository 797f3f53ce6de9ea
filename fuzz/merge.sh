#!/usr/bin/env bash
# Takes what fuzz runs found into the seed corpora: every input of BUILD_DIR/corpus/<target>/
# that reaches code the seeds in fuzz/corpus/<target>/ do not is copied there (libFuzzer's
# -merge=1 picks a smallest such set). The seeds are then ready to commit, and the corpus replay
# of the ordinary suite holds the new inputs too.
# Usage: fuzz/merge.sh BUILD_DIR [TARGET...]   (all four targets by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [TARGET...]}" && pwd)
shift
. "$here/fuzz_env.sh"
pick_targets "$@"

for t in "${targets[@]}"; do
  found="$build/corpus/$t"
  seeds="$here/corpus/$t"
  if [ -z "$(ls -A "$found" 2>/dev/null)" ]; then
    echo "fuzz-merge: $t: nothing found yet (make fuzz FUZZ_TARGET=$t)"
    continue
  fi
  before=$(ls "$seeds" | wc -l)
  log="$build/merge-$t.log"
  if ! "$build/fuzz/${t}_fuzzer" -merge=1 "$seeds" "$found" >"$log" 2>&1; then
    echo "fuzz-merge: $t FAILED (log: $log)" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  echo "fuzz-merge: $t: $(( $(ls "$seeds" | wc -l) - before )) new inputs in fuzz/corpus/$t/"
done
