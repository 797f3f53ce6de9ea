#!/usr/bin/env bash
# Prints the commands of the README's first sh code block, one a line, without their comments
# (a comment starts at a "#" after a blank). These are the commands a new user runs first, so
# the checks that run them read them here instead of keeping a copy.
# Usage: scripts/readme-commands.sh [README]   (default: the README.md of this repository)
set -euo pipefail

readme=${1:-$(dirname "$0")/../README.md}
awk '/^```sh[[:space:]]*$/ && !seen { inside = 1; seen = 1; next }
     inside && /^```/ { exit }
     inside { sub(/[[:space:]]+#.*$/, ""); sub(/^[[:space:]]+/, ""); if ($0 != "") print }' "$readme"
