// Replaces malloc, calloc, realloc, free and the aligned forms for the whole process, forwarding
// to the C library's own allocator and counting on the way. operator new and delete of the C++
// library allocate through malloc and free, so they are counted too (heap_counting_works()
// checks that). The program is single-threaded while it counts.
#include "benchmarks/heap_counter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

constexpr int kMaxSites = 64;   // allocations whose stacks are kept
constexpr int kSiteDepth = 12;  // frames kept per stack

struct Site {
  std::size_t bytes;
  int depth;
  void* frames[kSiteDepth];
};

// Zero-initialised before any constructor runs, so allocations made during start-up count.
benchmarks::HeapCounts g_counts;
bool g_sites_armed = false;
bool g_in_site = false;  // the stack walk itself may allocate; that is not counted as a site
int g_site_count = 0;
Site g_sites[kMaxSites];

void keep_site(std::size_t bytes) {
  if (!g_sites_armed || g_in_site || g_site_count == kMaxSites) return;
  g_in_site = true;
  Site& site = g_sites[g_site_count++];
  site.bytes = bytes;
  site.depth = backtrace(site.frames, kSiteDepth);
  g_in_site = false;
}

void note_obtained(void* p, std::size_t asked) {
  if (p == nullptr) return;
  ++g_counts.allocations;
  g_counts.bytes += asked;
  g_counts.live_bytes += static_cast<long long>(malloc_usable_size(p));
  keep_site(asked);
}

void note_released(void* p) {
  if (p != nullptr) g_counts.live_bytes -= static_cast<long long>(malloc_usable_size(p));
}

// Prints "function at file:line" for one return address, via addr2line on the module holding it.
void print_frame(std::FILE* out, void* frame) {
  Dl_info info{};
  if (dladdr(frame, &info) == 0 || info.dli_fname == nullptr) {
    std::fprintf(out, "      %p\n", frame);
    return;
  }
  // The call instruction lies just before the return address.
  const auto offset = reinterpret_cast<std::uintptr_t>(frame) -
                      reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
  char command[1024];
  std::snprintf(command, sizeof command, "addr2line -C -f -i -p -e '%s' 0x%lx 2>/dev/null",
                info.dli_fname, static_cast<unsigned long>(offset));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command, "r"), pclose);
  char line[1024];
  bool named = false;
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::fprintf(out, "      %s", line);
    named = true;
  }
  if (!named)
    std::fprintf(out, "      %s+0x%lx\n", info.dli_fname, static_cast<unsigned long>(offset));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  note_obtained(p, size);
  return p;
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  note_obtained(p, count * size);
  return p;
}

void* realloc(void* p, std::size_t size) {
  const long long before = p != nullptr ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, size);
  if (q != nullptr) {
    g_counts.live_bytes -= before;
    note_obtained(q, size);
  } else if (size == 0) {
    g_counts.live_bytes -= before;  // realloc(p, 0) released p
  }
  return q;
}

void free(void* p) {
  note_released(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  note_obtained(p, size);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *result = p;
  return 0;
}

}  // extern "C"

namespace benchmarks {

HeapCounts heap_counts() { return g_counts; }

HeapCounts operator-(const HeapCounts& later, const HeapCounts& earlier) {
  return {later.allocations - earlier.allocations, later.bytes - earlier.bytes,
          later.live_bytes - earlier.live_bytes};
}

bool heap_counting_works() {
  const HeapCounts before = heap_counts();
  delete new volatile int(0);
  return (heap_counts() - before).allocations == 1;
}

void arm_allocation_sites() {
  void* frames[kSiteDepth];
  backtrace(frames, kSiteDepth);  // the first walk loads the unwinder, which allocates
  g_site_count = 0;
  g_sites_armed = true;
}

void disarm_allocation_sites() { g_sites_armed = false; }

void print_allocation_sites(std::FILE* out) {
  if (g_site_count == 0) std::fprintf(out, "  none\n");
  for (int i = 0; i < g_site_count; ++i) {
    const Site& site = g_sites[i];
    std::fprintf(out, "  allocation %d: %zu bytes\n", i + 1, site.bytes);
    for (int f = 0; f < site.depth; ++f) print_frame(out, site.frames[f]);
  }
  if (g_site_count == kMaxSites) std::fprintf(out, "  (only the first %d kept)\n", kMaxSites);
}

}  // namespace benchmarks
