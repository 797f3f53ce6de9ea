// The benchmark program. Without a mode option it measures and prints the table; run.sh passes
// in the figures measured outside it (callgrind's counts, the mipsel build's sizes):
//   --ir-round=N --ir-cache=N --ir-floor=N --ir-recorded=N   instructions per round
//   --ir-devices-D=N                          instructions per device-round with D devices
//   --mipsel-so-bytes=N --mipsel-kar-bytes=N  stripped kar.so and sizeof(KAR) on mipsel
//   --mipsel-ir-round=N --mipsel-ir-cache=N --mipsel-ir-floor=N  mipsel instructions per round
//   --mipsel-ir-load-now=N --mipsel-ir-load-lazy=N  mipsel instructions of loading kar.so
// Modes:
//   --callgrind=round|cache|floor|recorded [--rounds=N]  N steady rounds, callgrind collecting
//   --callgrind=devices --devices=D [--rounds=N]  D devices polled in turn, N rounds each
//   --where                                    the source line of each allocation in a steady round
// Other options go to Google Benchmark (e.g. --benchmark_min_time=0.05 for a quick look).
// The plug-in's "rvSize is " lines go to /dev/null; the table goes to the original stdout.
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "benchmarks/figures_table.h"
#include "benchmarks/heap_counter.h"
#include "benchmarks/heap_figures.h"
#include "benchmarks/steady_device.h"
#include "benchmarks/timing.h"
#include "benchmarks/wire_time.h"
#include "standin_host/host_log.h"

namespace {

using benchmarks::Work;

constexpr int kHeapRounds = 1000;
constexpr int kCallgrindRounds = 100;

struct NamedWork {
  const char* option;  // its name after --callgrind=
  const char* name;
  Work work;
};
constexpr NamedWork kWorks[] = {{"round", "poll round", Work::kPollRound},
                                {"cache", "cache load", Work::kCacheLoad},
                                {"floor", "floor round", Work::kFloorRound},
                                {"recorded", "recorded round", Work::kRecordedRound}};

struct Options {
  std::string callgrind;  // empty: not that mode
  int rounds = kCallgrindRounds;
  int devices = 1;
  bool where = false;
  std::map<int, long long> ir_devices;  // devices -> instructions per device-round
  long long ir_round = benchmarks::kNotMeasured, ir_cache = benchmarks::kNotMeasured,
            ir_floor = benchmarks::kNotMeasured, ir_recorded = benchmarks::kNotMeasured;
  long long mipsel_so_bytes = benchmarks::kNotMeasured, mipsel_kar_bytes = benchmarks::kNotMeasured;
  benchmarks::TargetInstructions mipsel;
};

// Takes this program's options out of argv, leaving Google Benchmark's.
Options take_options(int& argc, char** argv) {
  struct Number {
    const char* prefix;
    long long Options::*field;
  };
  const Number numbers[] = {{"--ir-round=", &Options::ir_round},
                            {"--ir-cache=", &Options::ir_cache},
                            {"--ir-floor=", &Options::ir_floor},
                            {"--ir-recorded=", &Options::ir_recorded},
                            {"--mipsel-so-bytes=", &Options::mipsel_so_bytes},
                            {"--mipsel-kar-bytes=", &Options::mipsel_kar_bytes}};
  struct TargetNumber {
    const char* prefix;
    long long benchmarks::TargetInstructions::*field;
  };
  const TargetNumber target_numbers[] = {
      {"--mipsel-ir-round=", &benchmarks::TargetInstructions::poll_round},
      {"--mipsel-ir-cache=", &benchmarks::TargetInstructions::cache_load},
      {"--mipsel-ir-floor=", &benchmarks::TargetInstructions::floor_round},
      {"--mipsel-ir-load-now=", &benchmarks::TargetInstructions::load_now},
      {"--mipsel-ir-load-lazy=", &benchmarks::TargetInstructions::load_lazy}};
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool taken = true;
    if (arg.rfind("--callgrind=", 0) == 0) {
      options.callgrind = arg.substr(std::strlen("--callgrind="));
    } else if (arg.rfind("--rounds=", 0) == 0) {
      options.rounds = std::atoi(arg.c_str() + std::strlen("--rounds="));
    } else if (arg.rfind("--devices=", 0) == 0) {
      options.devices = std::atoi(arg.c_str() + std::strlen("--devices="));
    } else if (arg.rfind("--ir-devices-", 0) == 0 && arg.find('=') != std::string::npos) {
      const char* devices = arg.c_str() + std::strlen("--ir-devices-");
      options.ir_devices[std::atoi(devices)] = std::atoll(arg.c_str() + arg.find('=') + 1);
    } else if (arg == "--where") {
      options.where = true;
    } else {
      taken = false;
      for (const Number& n : numbers)
        if (arg.rfind(n.prefix, 0) == 0) {
          options.*n.field = std::atoll(arg.c_str() + std::strlen(n.prefix));
          taken = true;
        }
      for (const TargetNumber& n : target_numbers)
        if (arg.rfind(n.prefix, 0) == 0) {
          options.mipsel.*n.field = std::atoll(arg.c_str() + std::strlen(n.prefix));
          taken = true;
        }
    }
    if (!taken) argv[kept++] = argv[i];
  }
  argc = kept;
  return options;
}

// Sends fd 1 to /dev/null and returns a stream on the original stdout.
std::FILE* table_stream() {
  const int table = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (table < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
    std::perror("redirecting stdout");
    std::exit(2);
  }
  close(null);
  return fdopen(table, "w");
}

int run_callgrind(const Options& options) {
  if (options.callgrind == "devices") {
    benchmarks::DevicesInTurn devices(options.devices);
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < options.rounds; ++i) devices.round();
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
  }
  for (const NamedWork& w : kWorks) {
    if (options.callgrind != w.option) continue;
    benchmarks::SteadyDevice device;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < options.rounds; ++i) device.run(w.work);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
  }
  std::fprintf(stderr, "--callgrind= takes round, cache, floor, recorded or devices\n");
  return 2;
}

int run_where(std::FILE* out) {
  for (const NamedWork& w : kWorks) {
    benchmarks::SteadyDevice device;
    benchmarks::arm_allocation_sites();
    device.run(w.work);
    benchmarks::disarm_allocation_sites();
    std::fprintf(out, "allocations of one steady %s:\n", w.name);
    benchmarks::print_allocation_sites(out);
  }
  return 0;
}

int run_table(std::FILE* out, const Options& options, int* argc, char** argv) {
  if (!benchmarks::heap_counting_works() || !benchmarks::heap_counting_sees_libraries()) {
    std::fprintf(stderr, "the heap counters miss allocations; no figures\n");
    return 1;
  }
  benchmarks::Figures f;
  {
    const benchmarks::SteadyDevice device;
    f.round_complete = device.first_round().complete;
    f.round_seen = device.first_round().seen;
    f.wire_chars =
        benchmarks::round_wire_chars(device.first_round().requests, device.replies());
  }
  f.heap_rounds = kHeapRounds;
  f.poll_round_heap = benchmarks::steady_heap(Work::kPollRound, kHeapRounds);
  f.cache_load_heap = benchmarks::steady_heap(Work::kCacheLoad, kHeapRounds);
  f.floor_round_heap = benchmarks::steady_heap(Work::kFloorRound, kHeapRounds);
  f.recorded_round_heap = benchmarks::steady_heap(Work::kRecordedRound, kHeapRounds);
  for (int n : benchmarks::kGrowthDeviceCounts) f.memory[n] = benchmarks::device_memory(n);
  f.native_kar_size = sizeof(KAR);
  f.load = benchmarks::load_heap(KAR_SO_PATH);
  f.poll_round_ir = options.ir_round;
  f.cache_load_ir = options.ir_cache;
  f.floor_round_ir = options.ir_floor;
  f.recorded_round_ir = options.ir_recorded;
  f.devices_ir = options.ir_devices;
  f.mipsel_so_bytes = options.mipsel_so_bytes;
  f.mipsel_kar_size = options.mipsel_kar_bytes;
  f.mipsel_ir = options.mipsel;
  f.time = benchmarks::measure_times(argc, argv);

  benchmarks::print_table(out, f);
  if (!f.round_complete) {
    std::fprintf(stderr, "the driven round did not complete, so these figures are not a round's\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  standin::host().recording = false;
  std::FILE* out = table_stream();
  const Options options = take_options(argc, argv);
  int status;
  if (!options.callgrind.empty())
    status = run_callgrind(options);
  else if (options.where)
    status = run_where(out);
  else
    status = run_table(out, options, &argc, argv);
  std::fflush(out);
  return status;
}
