# What fuzz/run.sh and fuzz/merge.sh share (sourced): the target names and the sanitizer options.

fuzz_targets=(reply control settings frame)

# pick_targets NAME...: sets `targets` to the names given, all of them when none is; an unknown
# name ends the script with the list of names.
pick_targets() {
  targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
  local t
  for t in "${targets[@]}"; do
    if [[ " ${fuzz_targets[*]} " != *" $t "* ]]; then
      echo "fuzz: no target '$t'; the targets are: ${fuzz_targets[*]}" >&2
      exit 2
    fi
  done
}

# ASan keeps the stacks of allocations and frees in a store that never shrinks. Its
# frame-pointer walk goes astray in the system's libraries (built without frame pointers) and
# turns up ever new garbage stacks past the caller of malloc: with the default 30 frames the
# store grew by well over 100 MB a minute until a run stopped on its memory limit. Two frames
# (malloc and its caller) keep it at a few hundred stacks; a report still shows the faulting
# access's own stack in full. Freed blocks wait in a quarantine before reuse; at its default
# 256 MB they spread over ever more of the allocator's size classes (RSS still growing after
# 20 minutes); at 64 MB RSS levels off within minutes, and that still holds the frees of
# hundreds of inputs.
# Options the caller sets come after these and win.
export ASAN_OPTIONS="malloc_context_size=2:quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
