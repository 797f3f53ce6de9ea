#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and nothing that is there already.
# Usage: scripts/install-deps.sh [native|report|browser|mipsel|controller|fuzz|valgrind|bench|
#        fresh|all]   (default: all)
# Each set holds everything its make targets build and run; native, which scripts/setup installs,
# brings make itself.
set -euo pipefail

what=${1:-all}
native_pkgs=(cmake make g++ pkg-config libjsoncpp-dev libboost-date-time-dev libgtest-dev
             libgmock-dev googletest
             libbenchmark-dev valgrind binutils  # valgrind: the native tree builds the benchmarks
             python3-matplotlib)  # kar-bench plot and its end-to-end test; nothing else needs it
report_pkgs=(python3-jinja2 python3-fonttools fonts-wqy-microhei)  # kar-bench report: its HTML
                        # (and matplotlib), the glyphs it carries cut from the font
browser_pkgs=(chromium poppler-utils)  # the report's browser test: about 115-200 MB, so a set
                                       # of its own
mipsel_pkgs=(g++-mipsel-linux-gnu g++-11-mipsel-linux-gnu qemu-user-static python3-pyelftools
             dpkg-dev)
controller_pkgs=(qemu-system-mips)  # make test-controller: the emulated controller
fuzz_pkgs=(clang libclang-rt-14-dev)
valgrind_pkgs=(valgrind)
bench_pkgs=(libbenchmark-dev valgrind python3 "${report_pkgs[@]}")  # python3: benchmarks/qemu_count.py;
                                                             # the report: report_bench.py
fresh_pkgs=(debootstrap)

case "$what" in
  native) wanted=("${native_pkgs[@]}") ;;
  report) wanted=("${native_pkgs[@]}" "${report_pkgs[@]}") ;;
  browser) wanted=("${native_pkgs[@]}" "${report_pkgs[@]}" "${browser_pkgs[@]}") ;;
  mipsel) wanted=("${native_pkgs[@]}" "${mipsel_pkgs[@]}") ;;
  controller) wanted=("${native_pkgs[@]}" "${mipsel_pkgs[@]}" "${controller_pkgs[@]}") ;;
  fuzz)   wanted=("${native_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  valgrind) wanted=("${native_pkgs[@]}" "${valgrind_pkgs[@]}") ;;
  bench)  wanted=("${native_pkgs[@]}" "${bench_pkgs[@]}") ;;
  fresh)  wanted=("${fresh_pkgs[@]}") ;;
  all)    wanted=("${native_pkgs[@]}" "${report_pkgs[@]}" "${browser_pkgs[@]}" "${mipsel_pkgs[@]}"
                  "${controller_pkgs[@]}" "${fuzz_pkgs[@]}" "${valgrind_pkgs[@]}" "${bench_pkgs[@]}"
                  "${fresh_pkgs[@]}") ;;
  *) echo "install-deps: unknown set '$what'" \
          "(native, report, browser, mipsel, controller, fuzz, valgrind, bench, fresh or all)" >&2
     exit 2 ;;
esac

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
