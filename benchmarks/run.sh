#!/usr/bin/env bash
# Builds the benchmarks (native) and kar.so with the footprint probe and the instruction-count
# programs (mipsel), measures, and prints one table.
# Usage: benchmarks/run.sh [Google Benchmark options...]
# JOBS sets the build parallelism; BENCH_NATIVE and BENCH_MIPSEL the build folders. Build logs
# are kept there and shown on failure. KAR_PACKAGE (make bench sets it: the package as make
# package makes it) adds the figures of the emulated controller (tests/controller/run.py).
set -euo pipefail
cd "$(dirname "$0")/.."

native=${BENCH_NATIVE:-build/bench-native}
mipsel=${BENCH_MIPSEL:-build/bench-mipsel}
sysroot=$(pwd)/build/mipsel-sysroot
jobs=${JOBS:-$(nproc)}
rounds=100  # callgrind counts this many steady rounds

quietly() {  # quietly LOG command...: runs the command, shows LOG only if it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "run.sh: failed: $*" >&2; exit 1; }
}

mkdir -p "$native" "$mipsel"
quietly "$native/configure.log" cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAR_BENCHMARKS=ON -DKAR_TOOLS=ON -DBUILD_TESTING=OFF
quietly "$native/build.log" cmake --build "$native" -j "$jobs" \
  --target kar_benchmarks kar_bus_bench kar-sim kar-bench
quietly "$mipsel/configure.log" cmake -S . -B "$mipsel" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mipsel-linux-gnu.cmake" -DKAR_MIPSEL_SYSROOT="$sysroot" \
  -DKAR_BENCHMARKS=ON -DKAR_TOOLS=OFF -DBUILD_TESTING=OFF
quietly "$mipsel/build.log" cmake --build "$mipsel" -j "$jobs" \
  --target kar kar_footprint kar_count kar_load_count

mipsel-linux-gnu-strip -o "$mipsel/kar.stripped.so" "$mipsel/kar.so"
so_bytes=$(stat -c %s "$mipsel/kar.stripped.so")
qemu=(qemu-mipsel-static -L /usr/mipsel-linux-gnu)
kar_bytes=$("${qemu[@]}" "$mipsel/benchmarks/kar_footprint")

# Instructions on mipsel: qemu_count.py counts the executed blocks of guest code between the
# marks of kar_count and kar_load_count (see README.md, "Instructions on mipsel").
mipsel_ir=()
for work in round cache floor; do
  per_round=$(benchmarks/qemu_count.py --divide $rounds -- "${qemu[@]}" \
    "$mipsel/benchmarks/kar_count" "$work" $rounds)
  mipsel_ir+=("--mipsel-ir-$work=$per_round")
done
for binding in now lazy; do
  load=$(benchmarks/qemu_count.py -- "${qemu[@]}" "$mipsel/benchmarks/kar_load_count" "$binding" \
    "$(pwd)/$mipsel/kar.so")
  mipsel_ir+=("--mipsel-ir-load-$binding=$load")
done

bench=$native/benchmarks/kar_benchmarks
# instructions NAME DIVISOR OPTION...: callgrind's count for `kar_benchmarks OPTION...`, divided
instructions() {
  local out=$native/callgrind.$1.out divisor=$2
  shift 2
  quietly "$out.log" valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$bench" "$@"
  echo $(( $(awk '/^(summary|totals):/ {print $2; exit}' "$out") / divisor ))
}

ir=()
for work in round cache floor recorded; do
  per_round=$(instructions "$work" $rounds --callgrind="$work" --rounds=$rounds)
  ir+=("--ir-$work=$per_round")
done
for devices in 1 10 100 1000; do  # 1,000 device-rounds each
  per_device=$(instructions "devices-$devices" 1000 --callgrind=devices --devices="$devices" \
    --rounds=$(( 1000 / devices )))
  ir+=("--ir-devices-$devices=$per_device")
done

"$bench" "${ir[@]}" "${mipsel_ir[@]}" --mipsel-so-bytes="$so_bytes" \
  --mipsel-kar-bytes="$kar_bytes" "$@"

# A bus on one line paced at 9600 baud by kar-sim --pace: the plug-in's instructions per
# device-round (its calls, with the host operations they make), the bus cycle, and the cycle's
# ratio to the wire time of one round per unit.
bus=$native/benchmarks/kar_bus_bench
sim=$native/tools/kar_sim/kar-sim
echo
echo "bus on one paced line (9600 baud, 10 bits a character)"
echo " units  cycle (ms)     wire (ms)      ratio   over     rounds   instr/device-round"
for units in 1 8 32; do
  out=$native/callgrind.bus-$units.out
  quietly "$out.log" valgrind --tool=callgrind --instr-atstart=no --toggle-collect='KAR::*' \
    --callgrind-out-file="$out" "$bus" --sim "$sim" --units "$units" --cycles 1
  per_round=$(( $(awk '/^totals:/ {print $2; exit}' "$out") / units ))  # toggled: totals
  echo "$("$bus" --sim "$sim" --units "$units" --cycles 2)   $per_round"
done

# kar-bench decode, report and plot on a history of 1,000,000 records, beside the floor.
echo
/usr/bin/python3 benchmarks/history_bench.py "$native/tools/kar_bench/kar-bench" \
  "$native/benchmarks/decode_floor" examples/field-map.json "$native/history-bench"

# The emulated controller: kar_count's rounds timed on a MIPS kernel, beside qemu-user, and the
# package's kar-bench polling a paced kar-sim through the guest's UART.
if [ -n "${KAR_PACKAGE:-}" ]; then
  echo
  echo "the emulated controller (qemu-system-mipsel -M malta -cpu 24Kf, one CPU):"
  echo "an emulated CPU gives an order of magnitude, not a real controller's speed"
  /usr/bin/python3 tests/controller/run.py --native "$native" --package "$KAR_PACKAGE" \
    --bench "$mipsel/benchmarks/kar_count" --sysroot "$sysroot" --cache build/controller \
    | grep -v '^image: '
fi
