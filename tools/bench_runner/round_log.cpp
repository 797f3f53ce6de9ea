#include "tools/bench_runner/round_log.h"

#include <cstdlib>

#include "standin_host/host_log.h"
#include "tools/bench_runner/record_fields.h"

namespace {

// CheckThresholdBool's arguments as the stand-in keeps them: level, key, alarm id, alarm type,
// alarm text, value, seq.
constexpr std::size_t kAlarmArgs = 7;

// The report a CheckThresholdBool call with kAlarmArgs arguments made.
AlarmReport alarm_of(const standin::HostCall& call) {
  AlarmReport report;
  report.level = std::atoi(call.args[0].c_str());
  report.key = call.args[1];
  report.alarm_id = call.args[2];
  report.alarm_type = call.args[3];
  report.text = call.args[4];
  report.value = call.args[5] == standin::text(true);
  report.seq = static_cast<unsigned>(std::strtoul(call.args[6].c_str(), nullptr, 10));
  return report;
}

}  // namespace

void RoundLog::take(const standin::HostCall& call) {
  if (call.op == "SendSP") {
    if (!call.args.empty() && call.args[0] == std::to_string(kRecordType) &&
        call.bytes.size() == kRecordSize)
      records.push_back(call.bytes);
  } else if (call.op == "CheckThresholdBool") {
    if (call.args.size() == kAlarmArgs) alarms.push_back(alarm_of(call));
  } else if (call.op == "SaveDeviceHistory") {
    history.push_back(call.bytes);
  } else if (call.op == "Reset") {
    reset = true;
  } else if (call.op == "write_pmbus_cmd") {
    if (call.args.size() >= 2) last_cid2 = static_cast<int>(std::strtol(call.args[1].c_str(), nullptr, 16));
  }
}

std::vector<AlarmReport> RoundLog::alarms_set() const {
  std::vector<AlarmReport> set;
  for (const AlarmReport& report : alarms)
    if (report.value) set.push_back(report);
  return set;
}
