// What the page and /metrics show, as the poll loop publishes it after each round: a value that
// is never changed once published, so that the HTTP thread reads it while the loop goes on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/kar_bench/live/metric_fields.h"
#include "tools/kar_bench/views/timeline.h"

namespace bench {

struct LiveUnit {
  unsigned address = 1;
  bool answering = false;   // its latest round published a record
  bool has_record = false;  // it published one in this run (or its history's was reloaded)
  long published = 0;       // rounds that published a record
  std::map<std::string, long> lost;  // rounds lost, by cause
  long lost_in_a_row = 0;
  double last_record_unix = 0;  // when its latest poll round published a record (Unix s); 0: none
  std::vector<unsigned char> record;  // its latest record; empty before the first
  std::vector<double> values;         // of its latest record, per field, scaled as the map says
  std::vector<std::string> texts;     // the same as shown: "24.0 °C"
  std::vector<std::vector<Point>> trends;  // per field, since the start, reduced as the report's
};

// Something that happened, for the page's list of changes.
struct LiveChange {
  double at_unix = 0;
  int address = -1;      // -1: of the line, not of a unit
  std::string kind;      // "alarm_raised", "alarm_cleared", "lost", "answers_again", "note"
  std::string key;       // an alarm's key
  std::string text;
};

struct LiveSnapshot {
  long sequence = 0;  // one more with each publication
  long round = 0;
  double started_unix = 0, published_unix = 0;
  int interval_ms = 0;
  std::string port;
  bool port_open = true;
  std::shared_ptr<const std::vector<MetricField>> fields;
  std::vector<LiveUnit> units;          // in the order of --address
  std::vector<LiveChange> changes;      // the latest last
  std::vector<double> start_delays_ms;  // how late the latest rounds started, the latest last
};

// Where the loop puts its latest snapshot and the HTTP thread takes it: the lock is held for
// the exchange of a pointer, never while either side works or waits.
class SnapshotSlot {
 public:
  void publish(std::shared_ptr<const LiveSnapshot> snapshot) {
    std::lock_guard<std::mutex> hold(mutex_);
    latest_.swap(snapshot);
  }  // the one replaced is let go of here, outside the lock
  std::shared_ptr<const LiveSnapshot> latest() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return latest_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const LiveSnapshot> latest_;
};

}  // namespace bench
