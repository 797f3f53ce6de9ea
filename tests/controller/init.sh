#!/bin/busybox sh
# The emulated controller's /init: mounts what a controller has, makes unaligned accesses
# signal, runs the mipsel unit tests and the package's kar-bench against the units that the host
# plays on ttyS1 (one unit) and ttyS2 (a bus of four), and powers off. It only reports; the host
# (tests/controller/run.py) checks. Its lines for the host start with "@@ ":
#   @@ begin NAME / @@ end NAME STATUS   around a step's output
#   @@ unit NAME COUNT STATUS SECONDS    one run of a unit test program
#   @@ value NAME VALUE                  a reading
/bin/busybox mkdir -p /bin /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/root TMPDIR=/tmp KAR_LOCK_DIR=/var/lock
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t debugfs debugfs /sys/kernel/debug
# The image's root is writable already; a tmpfs of its own for /tmp only where the image put
# nothing there, as a build tree under /tmp (a clone in /tmp) would be hidden by it.
[ -n "$(ls -A /tmp 2>/dev/null)" ] || mount -t tmpfs -o size=64m tmpfs /tmp
echo "@@ init $(cut -d' ' -f1 /proc/uptime)"

MIPS=/sys/kernel/debug/mips
BENCH=/opt/kar/bin/kar-bench
echo 1 >"$MIPS/unaligned_action"  # signal, as the strict controllers are set
echo "@@ value unaligned_action $(cat "$MIPS/unaligned_action")"
echo "@@ value unaligned_before $(cat "$MIPS/unaligned_instructions")"
t0=$(cut -d' ' -f1 /proc/uptime)

# Runs one step: its output between begin and end lines, its exit status on the end line.
step() {
  name=$1
  shift
  echo "@@ begin $name"
  "$@" 2>&1
  echo "@@ end $name $(status_text $?)"
}

# An exit status, with the signal's name when a signal ended the program: 138/SIGBUS.
status_text() {
  if [ "$1" -gt 128 ]; then echo "$1/SIG$(kill -l $(($1 - 128)))"; else echo "$1"; fi
}

# Runs one unit test program with its filter; its output only when it fails.
run_unit() {
  name=$1 count=$2 cwd=$3 command=$4
  start=$(cut -d' ' -f1 /proc/uptime)
  (cd "$cwd" && eval "$command") >/tmp/unit.log 2>&1
  status=$?
  end=$(cut -d' ' -f1 /proc/uptime)
  if [ $status -ne 0 ]; then
    echo "@@ begin unit-$name"
    tail -n 60 /tmp/unit.log
    echo "@@ end unit-$name $status"
  fi
  echo "@@ unit $name $count $status $(awk "BEGIN{print $end - $start}")"
}

bench() { "$BENCH" --json --no-history "$@"; }

# A poll loop with a history, killed with SIGKILL once it has stored three records; the next
# start reloads the last one.
history_after_kill() {
  history=/tmp/kill/history.bin
  mkdir -p /tmp/kill
  "$BENCH" --json --port /dev/ttyS1 --history "$history" --interval 200 >/tmp/kill/out 2>&1 &
  pid=$!
  # The header is 22 bytes and the port's path; a record 95.
  want=$((22 + 10 + 3 * 95))
  for _ in $(seq 1 200); do
    [ "$(stat -c %s "$history" 2>/dev/null || echo 0)" -ge $want ] && break
    sleep 0.1
  done
  kill -9 $pid
  wait $pid
  echo "@@ value killed_status $(status_text $?)"
  step history-decode "$BENCH" decode --json "$history"
  step history-reload "$BENCH" --json --port /dev/ttyS1 --history "$history" --rounds 1 \
    --interval 200
}

bus=$(sed -n 's/.*kar\.bus=\([0-9,]*\).*/\1/p' /proc/cmdline)  # the host's units on ttyS2

# make bench: CPU time per poll round of the mipsel benchmark program (call log off and on),
# and kar-bench's round on the paced ttyS2, from the time 11 rounds take beyond 1 round.
if grep -q 'kar\.mode=bench' /proc/cmdline; then
  rounds=$(sed -n 's/.*kar\.rounds=\([0-9]*\).*/\1/p' /proc/cmdline)
  for work in round recorded; do
    echo "@@ value cpu_us_$work $(/kar/bench/kar_count $work "$rounds" --cpu-time 2>&1)"
  done
  for rounds in 1 11; do
    start=$(cut -d' ' -f1 /proc/uptime)
    bench --port /dev/ttyS2 --address "${bus%%,*}" --rounds $rounds --interval 0 >/dev/null
    echo "@@ value rounds_${rounds}_s $(awk "BEGIN{print $(cut -d' ' -f1 /proc/uptime) - $start}")"
  done
  echo "@@ done"
  poweroff -f
fi

. /kar/unit-tests.sh
t1=$(cut -d' ' -f1 /proc/uptime)

step poll bench --port /dev/ttyS1 --rounds 5 --interval 200
for control in "on" "off" "temp 24" "humidity 45" "signal 150800310010 25" \
               "signal 150800340010 55" "signal 140800280010" "signal 140800300010"; do
  # shellcheck disable=SC2086  # the words of the command, one argument each
  step "control $control" bench --port /dev/ttyS1 --interval 200 $control
done
history_after_kill
step bus bench --port /dev/ttyS2 --address "$bus" --rounds 2 --interval 200
step scan "$BENCH" --json --port /dev/ttyS2 scan 0-15  # a scan keeps no history
step baud1200 bench --port /dev/ttyS2 --address "${bus%%,*}" --baud 1200 --rounds 1
t2=$(cut -d' ' -f1 /proc/uptime)

echo "@@ value unaligned_after $(cat "$MIPS/unaligned_instructions")"
/kar/probe
echo "@@ value probe_status $(status_text $?)"
# The counter counts: with fix-ups on, the probe's load is fixed and counted.
echo 0 >"$MIPS/unaligned_action"
/kar/probe
echo "@@ value fixed_probe_status $?"
echo "@@ value unaligned_fixed $(cat "$MIPS/unaligned_instructions")"
echo "@@ value times $t0 $t1 $t2"
echo "@@ done"
poweroff -f
