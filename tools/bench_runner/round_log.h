// What the plug-in did in the host during one exchange, gathered from the stand-in host's calls.
#pragma once

#include <string>
#include <vector>

namespace standin {
struct HostCall;
}

// One CheckThresholdBool report.
struct AlarmReport {
  int level = 0;
  std::string key;
  std::string alarm_id;
  std::string alarm_type;
  std::string text;
  bool value = false;
  unsigned seq = 0;
};

struct RoundLog {
  std::vector<std::vector<unsigned char>> records;  // SendSP of record type 5167, in order
  std::vector<AlarmReport> alarms;                  // every report, set or clear
  std::vector<std::vector<unsigned char>> history;  // SaveDeviceHistory blocks
  bool reset = false;                               // the exchange was ended
  int last_cid2 = -1;                               // CID2 of the latest request, -1: none

  // Takes one call into the host; calls that say nothing about the round are ignored.
  void take(const standin::HostCall& call);
  // The reports whose value is true.
  std::vector<AlarmReport> alarms_set() const;
};
