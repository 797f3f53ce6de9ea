// What the plug-in did in the host during one exchange, gathered from the stand-in host's calls.
#pragma once

#include <vector>

#include "standin_host/host_log.h"
#include "tools/kar_bench/ground/alarm_report.h"

namespace bench {

struct RoundLog {
  std::vector<std::vector<unsigned char>> records;  // records of type 5167 and 95 bytes, in order
  std::vector<AlarmReport> alarms;                  // every report, set or clear
  std::vector<std::vector<unsigned char>> history;  // SaveDeviceHistory blocks
  bool reset = false;                               // the exchange was ended
  int last_cid2 = -1;                               // CID2 of the latest request, -1: none

  // Takes one call into the host; calls that say nothing about the round are ignored.
  void take(const standin::HostCall& call);
  // The reports whose value is true.
  std::vector<AlarmReport> alarms_set() const;
};

}  // namespace bench
