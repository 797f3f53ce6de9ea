// What kar-bench live gathers of a run: a sink that passes every event on to the terminal's and
// keeps, per unit, what the page and /metrics show (the latest record, its fields and their
// trends, the rounds published and lost, whether it answers) and the latest changes; after each
// round it publishes an immutable snapshot of it all. Driven by the poll loop's thread alone.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/kar_bench/live/live_snapshot.h"
#include "tools/kar_bench/ground/event_sink.h"

namespace bench {

struct LivePlan {
  std::vector<unsigned> addresses;  // the units, in polling order
  std::string port;
  int interval_ms = 1000;
};

class LiveGatherer : public EventSink {
 public:
  // Passes each event on to inner; publishes into slot, which must outlive it.
  LiveGatherer(std::unique_ptr<EventSink> inner, const LivePlan& plan,
               std::shared_ptr<const std::vector<MetricField>> fields, SnapshotSlot& slot);

  // A round starts, late by this much; a round of the whole bus ended (port_open false: the
  // port was lost and is being opened again): a new snapshot is published.
  void round_starts(std::chrono::steady_clock::duration late);
  void publish(long round, bool port_open);

  void record(const PublishedRecord& record) override;
  void alarm_change(const std::string& source, long round, const AlarmReport& alarm,
                    bool raised) override;
  void lost(const LostRound& lost) override;
  void answers_again(int address, long round, long rounds_lost) override;
  void control(const ControlOutcome& control) override { pass().control(control); }
  void note(const std::string& text) override;
  void summary(const RunSummary& summary) override { pass().summary(summary); }
  void line_summary(const LineSummary& line) override { pass().line_summary(line); }
  void control_check(const ControlCheck& check) override { pass().control_check(check); }
  void plugin_line(int address, const std::string& text) override {
    pass().plugin_line(address, text);
  }
  void scan_answer(const ScanAnswer& answer) override { pass().scan_answer(answer); }
  void scan_end(const ScanEnd& end) override { pass().scan_end(end); }
  void probe_result(const ProbeResult& result) override { pass().probe_result(result); }
  void probe_verdict(const ProbeVerdict& verdict) override { pass().probe_verdict(verdict); }
  void serial_port(const SerialPort& port) override { pass().serial_port(port); }
  void serial_ports_end(std::size_t listed) override { pass().serial_ports_end(listed); }
  void signal_table(const SignalTable& table) override { pass().signal_table(table); }
  void signal_entry(const SignalEntry& entry) override { pass().signal_entry(entry); }
  void signals_end() override { pass().signals_end(); }
  void settings(const SettingsReading& reading) override { pass().settings(reading); }

 private:
  // The inner sink, told of the unit this one was told of.
  EventSink& pass();
  // The unit the events are about now; nullptr on a bus when none is named.
  struct Unit;
  Unit* current();
  void change(const std::string& kind, const std::string& key, const std::string& text);

  struct Unit {
    LiveUnit shown;
    Steps steps;                // the pauses between its records, to tell a gap
    std::vector<Series> trends;  // per field, from its first record on
  };
  std::unique_ptr<EventSink> inner_;
  LivePlan plan_;
  std::shared_ptr<const std::vector<MetricField>> fields_;
  SnapshotSlot& slot_;
  std::vector<Unit> units_;
  std::deque<LiveChange> changes_;
  std::deque<double> start_delays_ms_;
  std::chrono::steady_clock::time_point started_;
  double started_unix_;
  long sequence_ = 0;
};

}  // namespace bench
