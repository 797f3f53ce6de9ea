// Heap figures: what steady work allocates, what a device holds, what loading kar.so takes.
#pragma once

#include <cstddef>

#include "benchmarks/heap_counter.h"
#include "benchmarks/steady_device.h"

namespace benchmarks {

struct HeapPerRound {
  double allocations = 0;  // per piece of work
  double bytes = 0;
};

// True when the counters see allocations made inside the stand-in host's library, as they must
// for a zero to mean "nothing allocated": a round with recording on allocates there.
bool heap_counting_sees_libraries();

// What `rounds` pieces of steady work on one warmed-up device allocate, per piece.
HeapPerRound steady_heap(Work work, int rounds);

struct DeviceMemory {
  double heap_allocations = 0;   // per device, by creation and first round, the object included
  double heap_bytes = 0;         // bytes those allocations asked for, per device
  double round_allocations = 0;  // allocations per device-round once all are warmed up
};

// `devices` devices created and polled one round each, then one more round each.
DeviceMemory device_memory(int devices);

// Heap taken by dlopen() of the plug-in at `path` (its static tables, and the loader's own
// bookkeeping). Returns the counts' difference; allocations 0 and a message on stderr when the
// plug-in cannot be loaded.
HeapCounts load_heap(const char* path);

}  // namespace benchmarks
