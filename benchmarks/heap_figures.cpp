#include "benchmarks/heap_figures.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <vector>


namespace benchmarks {

bool heap_counting_sees_libraries() {
  KAR device;
  RoundReplies replies = make_round_replies();
  const HeapCounts before = heap_counts();
  record_round(device, replies);
  return (heap_counts() - before).allocations > 0;
}

HeapPerRound steady_heap(Work work, int rounds) {
  SteadyDevice device;
  const HeapCounts before = heap_counts();
  for (int i = 0; i < rounds; ++i) device.run(work);
  const HeapCounts used = heap_counts() - before;
  return {static_cast<double>(used.allocations) / rounds, static_cast<double>(used.bytes) / rounds};
}

DeviceMemory device_memory(int devices) {
  RoundReplies replies = make_round_replies();
  std::vector<std::unique_ptr<KAR>> held(static_cast<std::size_t>(devices));
  const HeapCounts before = heap_counts();
  for (auto& device : held) {
    device = std::make_unique<KAR>();
    poll_round(*device, replies);
  }
  const HeapCounts created = heap_counts() - before;
  for (auto& device : held) poll_round(*device, replies);
  const HeapCounts rounds = heap_counts() - before - created;
  // Bytes asked, not usable bytes held: the allocator may round a reused block up, which would
  // make the figure wander from run to run. The vector of owners was allocated before `before`.
  return {static_cast<double>(created.allocations) / devices,
          static_cast<double>(created.bytes) / devices,
          static_cast<double>(rounds.allocations) / devices};
}

HeapCounts load_heap(const char* path) {
  const HeapCounts before = heap_counts();
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const HeapCounts used = heap_counts() - before;
  if (plugin == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return {};
  }
  return used;  // kept loaded: unloading would count its releases against later figures
}

}  // namespace benchmarks
