#!/usr/bin/env bash
# make test: every stage, in order, in one make run. A stage that needs a package this machine's
# apt archive does not carry (Debian 11's lacks the mipsel packages, say) is named with that
# package and left out; the rest runs, and then the run ends non-zero with the stages it left
# out, so that nothing skipped passes for tested. A stage that fails stops the run, as make does.
# Usage: scripts/test-all.sh STAGE... [-- LAST-STAGE MAKE-ARGUMENT...]
#   the stage after -- runs last, in a make run of its own with the arguments after it
set -euo pipefail
cd "$(dirname "$0")/.."
make=${MAKE:-make}

stages=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do stages+=("$1"); shift; done
last=()
[ $# -eq 0 ] || { shift; last=("$@"); }

# The package set of scripts/install-deps.sh that each stage needs.
package_set() {
  case "$1" in
    test-browser) echo browser ;;
    test-prometheus) echo prometheus ;;
    test-mipsel*|build-mipsel|package) echo mipsel ;;
    test-controller|bench) echo controller ;;
    test-valgrind) echo valgrind ;;
    fuzz|fuzz-merge|build-fuzz) echo fuzz ;;
    *) echo native ;;
  esac
}

runnable=() skipped=()
declare -A lacking_in=()
check() {  # check STAGE: true when it can run; else says which package is lacking
  local set lacking
  set=$(package_set "$1")
  [ -n "${lacking_in[$set]+set}" ] ||
    lacking_in[$set]=$(scripts/install-deps.sh --lacking "$set" | paste -sd , | sed 's/,/, /g')
  lacking=${lacking_in[$set]}
  [ -z "$lacking" ] && return 0
  echo "make test: $1 cannot run here: this machine's apt archive has no $lacking."
  skipped+=("$1 (no $lacking)")
  return 1
}

for stage in "${stages[@]}"; do
  if check "$stage"; then runnable+=("$stage"); fi
done
[ ${#last[@]} -eq 0 ] || check "${last[0]}" || last=()

[ ${#runnable[@]} -eq 0 ] || "$make" --no-print-directory "${runnable[@]}"
[ ${#last[@]} -eq 0 ] || "$make" --no-print-directory "${last[@]}"

if [ ${#skipped[@]} -gt 0 ]; then
  echo "make test: NOT PASSED: ${#skipped[@]} stages were skipped, not tested:"
  printf '    %s\n' "${skipped[@]}"
  exit 3
fi
