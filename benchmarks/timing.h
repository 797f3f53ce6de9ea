// Time figures, measured with Google Benchmark: the median CPU time of repeated runs, in
// nanoseconds per piece of work.
#pragma once

#include <map>
#include <string>

namespace benchmarks {

constexpr int kGrowthDeviceCounts[] = {1, 10, 100, 1000};

struct TimeFigures {
  double poll_round_ns = 0;   // one steady poll round of one device
  double cache_load_ns = 0;   // one LoadFromCache
  double floor_round_ns = 0;  // the floor round: bare host calls
  double recorded_round_ns = 0;  // the poll round with the stand-in host's call log on
  double line_ns = 0;         // the "rvSize is " line alone (stdout to /dev/null)
  std::map<int, double> ns_per_device_round;  // devices polled in turn -> time per device-round
  std::string machine;                        // CPUs and clock of this machine
};

// Runs the benchmarks; argc and argv may carry Google Benchmark's own options.
TimeFigures measure_times(int* argc, char** argv);

}  // namespace benchmarks
