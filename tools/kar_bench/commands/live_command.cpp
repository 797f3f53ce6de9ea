#include "tools/kar_bench/commands/live_command.h"

#include <memory>
#include <vector>

#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/live/live_gatherer.h"
#include "tools/kar_bench/live/live_server.h"

namespace bench {

namespace {

// Follows the run for the server: the gatherer sits between the run and its terminal sink and
// publishes a snapshot after each round. The loop's thread alone calls it.
class LiveWatcher : public RoundWatcher {
 public:
  LiveWatcher(const Options& options, std::shared_ptr<const std::vector<MetricField>> fields,
              SnapshotSlot& slot, const std::string& url)
      : options_(options), fields_(std::move(fields)), slot_(slot), url_(url) {}

  std::unique_ptr<EventSink> watch(std::unique_ptr<EventSink> sink) override {
    LivePlan plan{options_.addresses, options_.port, options_.interval_ms};
    auto gatherer = std::make_unique<LiveGatherer>(std::move(sink), plan, fields_, slot_);
    gatherer_ = gatherer.get();
    gatherer_->note("live: the page at " + url_ + "/ and metrics at " + url_ + "/metrics");
    return gatherer;
  }
  void round_starts(long, Clock::duration late) override { gatherer_->round_starts(late); }
  void round_done(long round, bool port_open) override { gatherer_->publish(round, port_open); }

 private:
  const Options& options_;
  std::shared_ptr<const std::vector<MetricField>> fields_;
  SnapshotSlot& slot_;
  std::string url_;
  LiveGatherer* gatherer_ = nullptr;  // owned by the run, which outlives the calls
};

}  // namespace

ExitStatus run_live(const Options& options) {
  // The map's metric names are checked, and the address taken, before anything goes out.
  auto fields = std::make_shared<const std::vector<MetricField>>(
      metric_fields(load_field_map(options.fields_file)));
  SnapshotSlot slot;
  LiveServer server(options.listen, slot);
  LiveWatcher watcher(options, fields, slot, server.url());
  server.start();
  const ExitStatus status = run_bench(options, &watcher);
  server.stop();
  return status;
}

}  // namespace bench
