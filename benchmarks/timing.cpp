#include "benchmarks/timing.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iostream>
#include <vector>

#include "benchmarks/steady_device.h"

namespace benchmarks {

namespace {

constexpr int kRepetitions = 5;
constexpr double kWarmUpSeconds = 0.1;  // each benchmark runs this long before it is timed

void steady_work(benchmark::State& state, Work work) {
  SteadyDevice device;
  for (auto _ : state) device.run(work);
}

// The diagnostic line that closes every completion, alone.
void diagnostic_line(benchmark::State& state) {
  const std::size_t none = 0;
  for (auto _ : state) std::cout << "rvSize is " << none << std::endl;
}

// range(0) devices in one process, each polled one round per iteration, in turn.
void devices_in_turn(benchmark::State& state) {
  DevicesInTurn devices(static_cast<int>(state.range(0)));
  for (auto _ : state) devices.round();
}

// Keeps the median of each benchmark; prints nothing.
class MedianCollector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    const auto& cpu = context.cpu_info;
    machine = std::to_string(cpu.num_cpus) + " CPUs at " +
              std::to_string(static_cast<long>(cpu.cycles_per_second / 1e6)) + " MHz";
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate ||
          run.aggregate_name != "median")
        continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      median_ns[name] = run.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> median_ns;
  std::string machine;
};

benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kNanosecond)
      ->MinWarmUpTime(kWarmUpSeconds)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
}

}  // namespace

TimeFigures measure_times(int* argc, char** argv) {
  repeated(benchmark::RegisterBenchmark("poll_round", steady_work, Work::kPollRound));
  repeated(benchmark::RegisterBenchmark("cache_load", steady_work, Work::kCacheLoad));
  repeated(benchmark::RegisterBenchmark("floor_round", steady_work, Work::kFloorRound));
  repeated(benchmark::RegisterBenchmark("recorded_round", steady_work, Work::kRecordedRound));
  repeated(benchmark::RegisterBenchmark("diagnostic_line", diagnostic_line));
  auto* growth = repeated(benchmark::RegisterBenchmark("devices_in_turn", devices_in_turn));
  for (int n : kGrowthDeviceCounts) growth->Arg(n);

  benchmark::Initialize(argc, argv);
  MedianCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  TimeFigures figures;
  figures.poll_round_ns = collector.median_ns["poll_round"];
  figures.cache_load_ns = collector.median_ns["cache_load"];
  figures.floor_round_ns = collector.median_ns["floor_round"];
  figures.recorded_round_ns = collector.median_ns["recorded_round"];
  figures.line_ns = collector.median_ns["diagnostic_line"];
  for (int n : kGrowthDeviceCounts)
    figures.ns_per_device_round[n] =
        collector.median_ns["devices_in_turn/" + std::to_string(n)] / n;
  figures.machine = collector.machine;
  return figures;
}

}  // namespace benchmarks
