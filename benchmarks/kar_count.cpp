// Steady work between the two count marks, for counting instructions under qemu-user on the
// target's instruction set (benchmarks/qemu_count.py):
//   kar_count round|cache|floor ROUNDS
// The device is warmed up first (benchmarks/steady_device.h); the plug-in's "rvSize is "
// lines go to /dev/null.
#include <fcntl.h>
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
  bench::Work work;
};
constexpr NamedWork kWorks[] = {{"round", bench::Work::kPollRound},
                                {"cache", bench::Work::kCacheLoad},
                                {"floor", bench::Work::kFloorRound}};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
  for (const NamedWork& w : kWorks) {
    if (rounds <= 0 || std::strcmp(argv[1], w.name) != 0) continue;
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) return 2;
    standin::host().recording = false;
    bench::SteadyDevice device;
    kar_count_begin();
    for (int i = 0; i < rounds; ++i) device.run(w.work);
    kar_count_end();
    return 0;
  }
  std::fprintf(stderr, "usage: kar_count round|cache|floor ROUNDS\n");
  return 2;
}
