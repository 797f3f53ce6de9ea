// Heap accounting for the benchmark program. The program replaces malloc and its family (and
// with them operator new, which allocates through malloc), so every heap allocation of the
// process, the plug-in's, the stand-in host's and the libraries', is counted here.
#pragma once

#include <cstddef>
#include <cstdio>

namespace benchmarks {

struct HeapCounts {
  unsigned long long allocations = 0;  // calls that obtained memory
  unsigned long long bytes = 0;        // bytes those calls asked for
  long long live_bytes = 0;            // usable bytes held now: obtained minus released
};

// The counts since the process started.
HeapCounts heap_counts();
// What happened between two readings: later minus earlier, field by field.
HeapCounts operator-(const HeapCounts& later, const HeapCounts& earlier);

// True when operator new is seen by the counters (checked by allocating once), so that a count
// of zero means "nothing allocated" and not "nothing seen".
bool heap_counting_works();

// Between arm and disarm, the call stack of each allocation is kept (up to a fixed number of
// allocations); print_allocation_sites() then names their source lines, through addr2line.
void arm_allocation_sites();
void disarm_allocation_sites();
void print_allocation_sites(std::FILE* out);

}  // namespace benchmarks
