#!/usr/bin/env bash
# Runs every unit test program of a build under valgrind memcheck: any memory error or definite
# leak fails. Usage: scripts/valgrind-unit.sh BUILD_DIR
# (VALGRIND_JOBS programs at once, default 2)
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
jobs=${VALGRIND_JOBS:-2}
export memcheck="$(cd "$(dirname "$0")" && pwd)/memcheck.sh"
logs="$build/valgrind"
rm -rf "$logs" && mkdir -p "$logs"

# One program per line: ctest knows each gtest case of the label "unit" by its program.
mapfile -t programs < <(cd "$build" && ctest -N -V -L unit |
                        sed -n 's/^.*Test command: \([^ ]*\).*$/\1/p' | sort -u)
[ ${#programs[@]} -gt 0 ] || { echo "valgrind-unit: no unit test program in $build" >&2; exit 1; }

run_one() {
  local program=$1 log="$2/$(basename "$1").log"
  if (cd "$(dirname "$program")" &&
      "$memcheck" "$program" --gtest_brief=1) >"$log" 2>&1; then
    echo "valgrind-unit: clean  $(basename "$program")"
  else
    echo "valgrind-unit: FAILED $(basename "$program") (log: $log)"
    tail -n 60 "$log"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$logs"
