// --record: what a unit answered, written as a kar-sim scenario so that the unit's behaviour can
// be replayed in the lab.
//
//   {"analog":[15], "switch_state":[19], "sys_param":[6], "ext82":[13], "alarm_bits":[10],
//    "steps":[{"after_s":N, <the groups that changed>}, ...]}
//
// The first record gives the groups; each later record whose groups differ from the one before
// adds a step, N seconds (to the millisecond) after the first. The times are those at which the
// unit was asked, so that a replay shows the change in the round that saw it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <json/value.h>

namespace bench {

class ScenarioRecorder {
 public:
  explicit ScenarioRecorder(std::string path);

  // Takes the 95 bytes of a record the unit's answers filled, asked for at `asked` (the start
  // of its round), and rewrites the file whole (by renaming a complete copy over it, so an
  // interrupted run leaves a readable scenario). Throws BenchError(kFile) when the file cannot
  // be written.
  void add(const std::vector<unsigned char>& record, std::chrono::steady_clock::time_point asked);

 private:
  void write() const;

  std::string path_;
  Json::Value scenario_;
  Json::Value last_;
  std::chrono::steady_clock::time_point first_;
};

// True when text is a scenario document of this form (a JSON object of some of the groups and
// "steps", and nothing else), which --record may replace.
bool is_scenario_text(const std::string& text);

// The scenario groups of a record: the values the unit sent, 16-bit ones as the record declares
// their signedness.
Json::Value scenario_groups(const unsigned char* record);

}  // namespace bench
