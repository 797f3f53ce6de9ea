#!/usr/bin/env bash
# make test-fresh: the README's first commands on a machine that has never seen the project.
# Bootstraps a minimal Debian (bookworm, 12, unless --suite names another; minbase, plus git and
# ca-certificates) with this machine's own apt sources, moved to that suite where they name
# another, clones the committed HEAD of this repository into it, runs the commands of the
# README's first sh block there, exactly as written, as root (or as a user with sudo), and
# reports each one's result and time. A failing command is shown with the lines of its log that
# name what was missing.
#
# Usage: scripts/test-fresh.sh [--suite NAME] [--native-only] [--as-user]
#   --suite NAME   the Debian suite to bootstrap: bookworm (the default) or, say, bullseye
#   --native-only  the README's demo command, then `make test-native` instead of its test command
#   --as-user      the commands run as a user with sudo (installed for it) instead of root
# Environment: FRESH_MINUTES bounds the whole check (default 90); FRESH_WORK is where the work
# folder goes (default /var/tmp); FRESH_KEEP_LOGS, a folder, keeps the logs; JOBS, when set, is
# handed to make on the fresh machine.
set -euo pipefail

usage() { echo "usage: $0 [--suite NAME] [--native-only] [--as-user]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"   # debootstrap, mount and chroot need root
native_only=0
as_user=0
suite=bookworm
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) [ $# -ge 2 ] && [ -n "$2" ] || usage; suite=$2; shift ;;
    --native-only) native_only=1 ;;
    --as-user) as_user=1 ;;
    *) usage ;;
  esac
  shift
done
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
deadline=$(( $(date +%s) + ${FRESH_MINUTES:-90} * 60 ))
work=$(mktemp -d "${FRESH_WORK:-/var/tmp}/kar-fresh.XXXXXX")
root=$work/root
logs=$work/logs
step_pid=
mkdir -p "$root" "$logs"

say() { echo "test-fresh: $*"; }

# Every process whose root is the fresh system: started by this check, and stopped with it.
stop_fresh_processes() {
  local pass pid
  for pass in 1 2 3; do
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
        kill -KILL "$pid" 2>/dev/null || true
      fi
    done
    sleep 0.5
  done
}

# What is mounted below the work folder, deepest first: this check's own mounts and whatever a
# stopped debootstrap left.
mounts_below_work() {
  awk -v w="$work/" 'index($5 "/", w) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# The folder is removed only when nothing is mounted below it any more, and never across a file
# system boundary: this machine's /dev is bound into it.
clean_up() {
  local status=$? target
  if [ -n "$step_pid" ]; then   # timeout hands the signal on to the step's command
    kill -TERM "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  stop_fresh_processes
  for target in $(mounts_below_work); do
    umount "$target" 2>/dev/null || umount -l "$target" || say "could not unmount $target"
  done
  if [ -n "${FRESH_KEEP_LOGS:-}" ]; then
    mkdir -p "$FRESH_KEEP_LOGS" && cp -r "$logs/." "$FRESH_KEEP_LOGS/" &&
      say "logs kept in $FRESH_KEEP_LOGS"
  fi
  if [ -n "$(mounts_below_work)" ]; then
    say "something is still mounted below $work; left in place"
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap clean_up EXIT
trap 'say "stopped by a signal"; exit 130' INT TERM HUP

seconds_left() {
  local left=$(( deadline - $(date +%s) ))
  [ "$left" -gt 0 ] && echo "$left" || echo 1
}

# The apt source files this machine reads, and the first mirror in them that serves a suite's
# main component (one-line .list entries and deb822 .sources paragraphs alike).
apt_source_files() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
           /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && echo "$f"
  done
  return 0
}
debian_mirror() {  # debian_mirror SUITE
  local f suite=$1
  while read -r f; do
    case "$f" in
      *.sources)
        awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
          { delete v
            for (i = 1; i <= NF; i++)
              if ($i !~ /^#/ && match($i, /^[A-Za-z-]+:/))
                v[tolower(substr($i, 1, RLENGTH - 1))] = " " substr($i, RLENGTH + 1) " "
            if (v["enabled"] ~ / no /) next
            if (v["types"] ~ / deb / && v["suites"] ~ " " suite " " && v["components"] ~ / main /) {
              split(v["uris"], uri, " "); print uri[1]; exit } }' "$f" ;;
      *)
        awk -v suite="$suite" '$1 == "deb" { sub(/\[[^]]*\]/, "")
          if ($3 == suite) for (i = 4; i <= NF; i++) if ($i == "main") { print $2; exit } }' "$f" ;;
    esac
  done < <(apt_source_files) | head -n 1
}

# copy_in FILE: this machine's FILE to the same place in the fresh system. A link there is
# replaced, not followed: outside the chroot it would point into this machine.
copy_in() {
  mkdir -p "$root$(dirname "$1")" && cp -L --remove-destination "$1" "$root$1"
}

# This machine's apt sources, and the keyrings they name, instead of the ones debootstrap wrote;
# for another suite than this machine's, with its name (and its -updates, -security) put in.
copy_apt_sources() {
  local f key
  rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
  while read -r f; do
    copy_in "$f"
    [ "$suite" = "$own_suite" ] || sed -i "s/\<$own_suite\>/$suite/g" "$root$f"
    for key in $(sed -n -e 's/^Signed-By:[[:space:]]*\(\/[^[:space:]]*\).*/\1/p' \
                        -e 's/.*signed-by=\(\/[^] ]*\).*/\1/p' "$f"); do
      if [ -f "$key" ] && [ ! -f "$root$key" ]; then copy_in "$key"; fi
    done
  done < <(apt_source_files)
  copy_in /etc/resolv.conf
}

mount_into_fresh() {  # mount_into_fresh TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
}

# What a failing log says was missing: a header, a program, a package, a library. CMake names a
# program it could not run on the line before its "Result:".
missing_lines() {
  awk '{ sub(/^[[:space:]]+/, "") }
       /^Result: No such file or directory/ { print prev " " $0; next }
       /No such file or directory|command not found|Could NOT find|Could not find/ { print }
       /cannot find -l|Unable to locate package|^E: / { print }
       NF { prev = $0 }' "$1" | sort -u | head -n 8
}

results=()
failed=0
# step NAME LOG COMMAND...: runs COMMAND within the deadline, records its result and time.
step() {
  local name=$1 log=$2 status=0 start=$SECONDS verdict line
  shift 2
  say "running: $name"
  # In the background, so that a signal to this script is handled at once, not when it ends.
  timeout --kill-after=30 "$(seconds_left)" "$@" >"$log" 2>&1 </dev/null &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=
  local took=$(( SECONDS - start ))
  case $status in
    0) verdict=ok ;;
    124|137) verdict="TIMEOUT (FRESH_MINUTES ran out)" ;;
    *) verdict="FAILED (exit $status)" ;;
  esac
  results+=("$(printf '%-11s %3dm%02ds  %s' "${verdict%% *}" $((took / 60)) $((took % 60)) \
    "$name")")
  say "$verdict after ${took}s: $name"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "---- last lines of the log of: $name"
    tail -n 40 "$log"
    echo "----"
    while IFS= read -r line; do
      results+=("                   missing: $line")
    done < <(missing_lines "$log")
  fi
  return "$status"
}

own_suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
mirror=$(debian_mirror "$suite")
[ -n "$mirror" ] || [ -z "$own_suite" ] || mirror=$(debian_mirror "$own_suite")
[ -n "$mirror" ] || { say "no apt source of this machine serves $suite main"; exit 1; }
git -C "$repo" diff --quiet HEAD 2>/dev/null ||
  say "note: uncommitted changes are not part of the check"
say "commit $commit, mirror $mirror, work folder $work," \
  "$(( (deadline - $(date +%s)) / 60 )) minutes"

step "debootstrap --variant=minbase --include=git,ca-certificates $suite" "$logs/debootstrap.log" \
  debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "$mirror" ||
  exit 1
copy_apt_sources
mount_into_fresh /proc -t proc proc
mount_into_fresh /sys -t sysfs sysfs
mount_into_fresh /dev --bind /dev
mount_into_fresh /dev/pts --bind /dev/pts   # the tests talk over pseudo-terminals
mount_into_fresh /dev/shm -t tmpfs tmpfs

# The commands run as a new user would run them: a login's environment, in the fresh clone.
user=root home=/root
if [ "$as_user" -eq 1 ]; then
  user=newcomer home=/home/newcomer
  step "a user with sudo" "$logs/user.log" chroot "$root" /bin/sh -c "
    apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo &&
    useradd -m -s /bin/bash $user && echo '$user ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user" ||
    exit 1
fi
clone=$home/kar.so
git clone -q --no-hardlinks "$repo" "$root$clone"
git -C "$root$clone" checkout -q --detach "$commit"
chroot "$root" chown -R "$user:" "$clone"

mapfile -t commands < <("$root$clone/scripts/readme-commands.sh" "$root$clone/README.md")
[ ${#commands[@]} -eq 2 ] ||
  { say "the README's first sh block holds ${#commands[@]} commands, not two (demo, test)"
    exit 1; }
[ "$native_only" -eq 0 ] || commands[1]="make test-native"

fresh_env=(HOME="$home" USER="$user" LOGNAME="$user" TERM="${TERM:-dumb}"
           PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
[ -z "${JOBS:-}" ] || fresh_env+=(JOBS="$JOBS")
n=0
for command in "${commands[@]}"; do
  n=$((n + 1))
  step "$command" "$logs/command-$n.log" \
    chroot --userspec="$user:$user" "$root" /usr/bin/env -i "${fresh_env[@]}" \
      /bin/bash -c "cd $clone && $command" || true
done

echo "test-fresh: results (commit ${commit:0:12}, Debian $suite minbase, as $user)"
printf '    %s\n' "${results[@]}"
[ "$failed" -eq 0 ] && say "passed" || say "FAILED"
exit "$failed"
