// The one table that `make bench` prints.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "benchmarks/heap_figures.h"
#include "benchmarks/timing.h"

namespace benchmarks {

constexpr long long kNotMeasured = -1;

// Instructions counted on the controller's instruction set (qemu-user, benchmarks/qemu_count.py).
struct TargetInstructions {
  long long poll_round = kNotMeasured;   // per steady round
  long long cache_load = kNotMeasured;   // per LoadFromCache
  long long floor_round = kNotMeasured;  // per floor round
  // dlopen() + get_providers() + create(), once: with every symbol bound at once (RTLD_NOW),
  // and with functions bound at their first call (RTLD_LAZY)
  long long load_now = kNotMeasured;
  long long load_lazy = kNotMeasured;
};

struct Figures {
  bool round_complete = false;  // the driven round ended in RoundDone with all its host calls
  std::string round_seen;       // what the recorded round showed
  TimeFigures time;
  long long poll_round_ir = kNotMeasured;  // instructions per round, from callgrind
  long long cache_load_ir = kNotMeasured;
  long long floor_round_ir = kNotMeasured;
  long long recorded_round_ir = kNotMeasured;
  HeapPerRound poll_round_heap, cache_load_heap, floor_round_heap, recorded_round_heap;
  int heap_rounds = 0;                 // rounds the heap figures were counted over
  std::map<int, DeviceMemory> memory;  // devices -> memory and allocations per device
  std::map<int, long long> devices_ir;  // devices -> instructions per device-round
  std::size_t native_kar_size = 0;     // sizeof(KAR) here
  long long mipsel_kar_size = kNotMeasured;  // sizeof(KAR) on the target
  long long mipsel_so_bytes = kNotMeasured;  // stripped mipsel kar.so
  TargetInstructions mipsel_ir;
  HeapCounts load;                           // dlopen() of the native kar.so
  unsigned wire_chars = 0;                   // one round on the line
};

void print_table(std::FILE* out, const Figures& f);

}  // namespace benchmarks
