// A poll round as the host drives one device, a cache load, and the floor: the same round with
// the plug-in's work replaced by the bare host calls it has to make. All run on the stand-in
// host; with its recording off, its operations do nothing but answer.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "device/kar.h"
#include "standin_host/host_log.h"

namespace benchmarks {

constexpr int kRepliesPerRound = 5;
constexpr int kAlarmReportsPerRound = 66;  // bit alarms of a completed round

// The five decoded replies of a round as the host's codec hands them over, with INFO of the
// shortest lengths the device accepts: L = 60, 38, 24, 26 and 22 line characters.
using RoundReplies = std::array<std::vector<unsigned char>, kRepliesPerRound>;
RoundReplies make_round_replies();

// One round as the host calls it, through the virtual table: RefreshStatus, then each reply
// through process_payload. Returns the five process_payload results (1 1 1 1 0 when complete).
std::array<int, kRepliesPerRound> poll_round(PMBusProtocol& device, RoundReplies& replies);

// The cached record restored by the host: LoadFromCache with its 95 bytes. Returns its result.
int cache_load(VDeviceInterface& device, const std::vector<unsigned char>& record);

using AlarmReport = standin::AlarmReport;  // one CheckThresholdBool call

// One round driven with the stand-in host recording, then recording off again.
struct RecordedRound {
  bool complete;                     // exactly the host calls of a completed round, in order
  std::string seen;                  // what process_payload returned and which calls the host saw
  std::vector<unsigned char> requests;  // CID2 of each write_pmbus_cmd, in order
  std::vector<AlarmReport> reports;     // the CheckThresholdBool calls, in order
};
RecordedRound record_round(KAR& device, RoundReplies& replies);

// What the floor needs: the requests and alarm reports of a recorded round, and a completion
// time to encode.
struct FloorRound {
  std::vector<unsigned char> requests;
  std::vector<AlarmReport> reports;
  boost::posix_time::ptime completed;
};

// The floor round, on device's host side: the base RefreshStatus, the requests through
// write_pmbus_cmd, the one read of the local time that a completion must make (time and
// localtime_r, whose result is not used), get_ttime of the fixed time, SendSP of the record,
// Reset, the reports through CheckThresholdBool with the recorded texts, DoBatchCheckThreshold
// and SaveDeviceHistory. No plug-in code runs.
void floor_round(KAR& device, const FloorRound& floor);

}  // namespace benchmarks
