// Steady work between the two count marks, for counting instructions under qemu-user on the
// target's instruction set (benchmarks/qemu_count.py):
//   kar_count round|cache|floor|recorded ROUNDS [--cpu-time]
// The device is warmed up first (benchmarks/steady_device.h); the plug-in's "rvSize is "
// lines go to /dev/null. --cpu-time prints the process's CPU time per piece of work between the
// marks on stderr, in microseconds ("cpu_us 12.5"), for a CPU that has no qemu-user around it:
// the emulated controller (tests/controller).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "benchmarks/count_marks.h"
#include "benchmarks/steady_device.h"
#include "standin_host/host_log.h"

namespace {

struct NamedWork {
  const char* name;
  benchmarks::Work work;
};
constexpr NamedWork kWorks[] = {{"round", benchmarks::Work::kPollRound},
                                {"cache", benchmarks::Work::kCacheLoad},
                                {"floor", benchmarks::Work::kFloorRound},
                                {"recorded", benchmarks::Work::kRecordedRound}};

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const bool cpu_time = argc == 4 && std::strcmp(argv[3], "--cpu-time") == 0;
  const int rounds = argc == 3 || cpu_time ? std::atoi(argv[2]) : 0;
  for (const NamedWork& w : kWorks) {
    if (rounds <= 0 || std::strcmp(argv[1], w.name) != 0) continue;
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) return 2;
    standin::host().recording = false;
    benchmarks::SteadyDevice device;
    const double start = cpu_time ? cpu_seconds() : 0;
    kar_count_begin();
    for (int i = 0; i < rounds; ++i) device.run(w.work);
    kar_count_end();
    if (cpu_time) std::fprintf(stderr, "cpu_us %.1f\n", (cpu_seconds() - start) * 1e6 / rounds);
    return 0;
  }
  std::fprintf(stderr, "usage: kar_count round|cache|floor|recorded ROUNDS [--cpu-time]\n");
  return 2;
}
