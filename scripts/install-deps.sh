#!/usr/bin/env bash
# Installs what building and testing need on Debian (12; 11 for what its archive has), and
# nothing that is there already.
# Usage: scripts/install-deps.sh [--lacking] [native|report|browser|prometheus|mipsel|controller|
#        fuzz|valgrind|bench|fresh|all]   (default: all)
#   --lacking  installs nothing: names, a line each, what of the set this machine's apt archive
#              does not carry (and is not installed), so that a stage needing it can be skipped
# Each set holds everything its make targets build and run; native, which scripts/setup installs,
# brings make itself. MIPSEL_GCC_VERSION (default 11) is the older cross compiler's version.
set -euo pipefail

lacking_only=0
if [ "${1:-}" = --lacking ]; then lacking_only=1; shift; fi
what=${1:-all}
native_pkgs=(cmake make g++ pkg-config libjsoncpp-dev libboost-date-time-dev libgtest-dev
             libgmock-dev googletest
             libbenchmark-dev valgrind binutils  # valgrind: the native tree builds the benchmarks
             python3-matplotlib  # kar-bench plot and its end-to-end test; nothing else needs it
             python3-fonttools fonts-wqy-microhei)  # the glyphs that kar-bench live's page
                                    # carries, cut at build time (and the report's, at run time)
report_pkgs=(python3-jinja2 python3-fonttools fonts-wqy-microhei)  # kar-bench report: its HTML
                        # (and matplotlib), the glyphs it carries cut from the font
browser_pkgs=(chromium poppler-utils)  # the report's browser test: about 115-200 MB, so a set
                                       # of its own
prometheus_pkgs=(prometheus)  # kar-bench live's test: promtool and a Prometheus of the test's own
                              # (started by the test, never the system's service)
mipsel_pkgs=(g++-mipsel-linux-gnu qemu-user-static python3-pyelftools dpkg-dev)
controller_pkgs=(qemu-system-mips)  # make test-controller: the emulated controller
fuzz_pkgs=(clang)
# Installed where the archive has them: the older cross compiler (the Makefile falls back to the
# default one), and clang 14's libFuzzer (Debian 11's clang 11 carries its own).
mipsel_optional=("g++-${MIPSEL_GCC_VERSION:-11}-mipsel-linux-gnu")
fuzz_optional=(libclang-rt-14-dev)
# Downloaded and unpacked, never installed: the sysroot's jsoncpp (scripts/mipsel-sysroot.sh),
# the emulated controller's kernel and busybox (tests/controller/run.py).
mipsel_fetched=(libjsoncpp-dev:mipsel)
controller_fetched=(linux-image-4kc-malta:mipsel busybox-static:mipsel)
valgrind_pkgs=(valgrind)
bench_pkgs=(libbenchmark-dev valgrind python3 "${report_pkgs[@]}")  # python3: benchmarks/qemu_count.py;
                                                             # the report: history_bench.py
fresh_pkgs=(debootstrap)

optional=()
fetched=()
case "$what" in
  native) wanted=("${native_pkgs[@]}") ;;
  report) wanted=("${native_pkgs[@]}" "${report_pkgs[@]}") ;;
  browser) wanted=("${native_pkgs[@]}" "${report_pkgs[@]}" "${browser_pkgs[@]}") ;;
  prometheus) wanted=("${native_pkgs[@]}" "${prometheus_pkgs[@]}") ;;
  mipsel) wanted=("${native_pkgs[@]}" "${mipsel_pkgs[@]}") optional=("${mipsel_optional[@]}")
          fetched=("${mipsel_fetched[@]}") ;;
  controller) wanted=("${native_pkgs[@]}" "${mipsel_pkgs[@]}" "${controller_pkgs[@]}")
              optional=("${mipsel_optional[@]}")
              fetched=("${mipsel_fetched[@]}" "${controller_fetched[@]}") ;;
  fuzz)   wanted=("${native_pkgs[@]}" "${fuzz_pkgs[@]}") optional=("${fuzz_optional[@]}") ;;
  valgrind) wanted=("${native_pkgs[@]}" "${valgrind_pkgs[@]}") ;;
  bench)  wanted=("${native_pkgs[@]}" "${bench_pkgs[@]}") ;;
  fresh)  wanted=("${fresh_pkgs[@]}") ;;
  all)    wanted=("${native_pkgs[@]}" "${report_pkgs[@]}" "${browser_pkgs[@]}" "${mipsel_pkgs[@]}"
                  "${prometheus_pkgs[@]}" "${controller_pkgs[@]}" "${fuzz_pkgs[@]}"
                  "${valgrind_pkgs[@]}" "${bench_pkgs[@]}" "${fresh_pkgs[@]}")
          optional=("${mipsel_optional[@]}" "${fuzz_optional[@]}")
          fetched=("${mipsel_fetched[@]}" "${controller_fetched[@]}") ;;
  *) echo "install-deps: unknown set '$what'" \
          "(native, report, browser, prometheus, mipsel, controller, fuzz, valgrind, bench, fresh" \
          "or all)" >&2
     exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
in_archive() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]; }
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi

missing=()
for p in $(printf '%s\n' "${wanted[@]}" "${optional[@]}" | sort -u); do
  installed "$p" || missing+=("$p")
done
# What is only downloaded matters to --lacking alone (the scripts that fetch it say so
# themselves); the mipsel packages are known to apt only once the architecture is added.
[ "$lacking_only" -eq 1 ] || fetched=()
updated=0
if [ ${#fetched[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  "${as_root[@]}" dpkg --add-architecture mipsel
  "${as_root[@]}" apt-get update -qq
  updated=1
fi
# The archive's lists are read again once before anything is taken as absent from it.
not_in_archive() {
  local p absent=()
  for p in "$@"; do in_archive "$p" || absent+=("$p"); done
  if [ ${#absent[@]} -gt 0 ] && [ "$updated" -eq 0 ]; then
    "${as_root[@]}" apt-get update -qq
    updated=1
    not_in_archive "${absent[@]}"
  else
    [ ${#absent[@]} -eq 0 ] || printf '%s\n' "${absent[@]}"
  fi
}
absent=()
[ ${#missing[@]} -eq 0 ] && [ ${#fetched[@]} -eq 0 ] ||
  mapfile -t absent < <(not_in_archive "${missing[@]}" "${fetched[@]}")
is_absent() { printf '%s\n' "${absent[@]}" | grep -qxF -- "$1"; }

if [ "$lacking_only" -eq 1 ]; then
  for p in "${absent[@]}"; do
    printf '%s\n' "${optional[@]}" | grep -qxF -- "$p" || echo "$p"
  done
  exit 0
fi
to_install=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${optional[@]}" | grep -qxF -- "$p"; then
    is_absent "$p" || to_install+=("$p")
  else
    to_install+=("$p")
  fi
done
[ ${#to_install[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${to_install[*]}"
[ "$updated" -eq 1 ] || "${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${to_install[@]}" >/dev/null
