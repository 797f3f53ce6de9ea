// What kar-bench shows: published records, the alarms that are set, lost rounds and control
// outcomes, as text for people or as one JSON object per line for scripts.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/bench_runner/round_log.h"

struct PublishedRecord {
  std::string source;                // "poll", "cache" or "history" (decode)
  long round = 0;                    // 0 for records not from a round
  std::vector<unsigned char> bytes;  // 95 bytes
  std::vector<AlarmReport> alarms;   // every report of its completion; empty when there were none
};

struct ControlReport {
  std::string request;  // as given
  int code = 0;
  int result = 0;       // DeviceIoControl's return value
  bool accepted = false;
  bool answered = false;  // the exchange ended before the reply time-out
  int outcome = -1;       // answer of the outcome query
};

class Report {
 public:
  virtual ~Report() = default;
  // One record with every field, and the alarms of its completion that are set.
  virtual void record(const PublishedRecord& record) = 0;
  // A round that published nothing, and why.
  virtual void lost(long round, const std::string& reason) = 0;
  virtual void control(const ControlReport& control) = 0;
  // Something worth knowing that is neither of the above, e.g. a torn history file.
  virtual void note(const std::string& text) = 0;
};

// Writes to out, flushing after each item.
std::unique_ptr<Report> make_text_report(std::FILE* out);
std::unique_ptr<Report> make_json_report(std::FILE* out);
