#include "benchmarks/round_driver.h"

#include <cstring>
#include <ctime>
#include <map>

#include "host/get_ttime.h"
#include "standin_host/decoded_reply.h"
#include "standin_host/host_log.h"
#include "tests/support/unit_reply.h"

namespace benchmarks {

namespace {

using kar::kCid1;
using kar::kRecordType;
// INFO bytes of the five replies: the accepted minimum of each step (0x85 takes 10 of its 11).
constexpr std::size_t kInfoBytes[kRepliesPerRound] = {30, 19, 12, 13, 11};
// alarm_bits of the 0x85 reply: a few alarms raised, so that both values are reported.
constexpr unsigned char kAlarmBits[11] = {0x00, 0x82, 0x01, 0x40, 0x00, 0x10,
                                          0x00, 0x00, 0x04, 0x20, 0x00};

// The host calls of a completed round, in order.
std::vector<std::string> completed_round_ops() {
  std::vector<std::string> ops{"RefreshStatus"};
  ops.insert(ops.end(), kRepliesPerRound, "write_pmbus_cmd");
  ops.insert(ops.end(), {"SendSP", "Reset"});
  ops.insert(ops.end(), kAlarmReportsPerRound, "CheckThresholdBool");
  ops.insert(ops.end(), {"DoBatchCheckThreshold", "SaveDeviceHistory"});
  return ops;
}

// "process_payload 1 1 1 1 0; host: RefreshStatus 1, write_pmbus_cmd 5, ..." in call order.
std::string describe(const std::array<int, kRepliesPerRound>& results,
                     const std::vector<std::string>& ops) {
  std::string seen = "process_payload";
  for (int r : results) seen += " " + std::to_string(r);
  std::vector<std::string> order;
  std::map<std::string, int> count;
  for (const std::string& op : ops)
    if (count[op]++ == 0) order.push_back(op);
  seen += "; host:";
  for (const std::string& op : order) seen += " " + op + " " + std::to_string(count[op]) + ",";
  seen.pop_back();
  return seen;
}

}  // namespace

RoundReplies make_round_replies() {
  RoundReplies replies;
  for (int i = 0; i < kRepliesPerRound; ++i) {
    std::vector<unsigned char> info(kInfoBytes[i]);
    for (std::size_t b = 0; b < info.size(); ++b) info[b] = static_cast<unsigned char>(b * 7 + i);
    if (i == kRepliesPerRound - 1) info.assign(std::begin(kAlarmBits), std::end(kAlarmBits));
    replies[i] = unit_reply(0, info);
  }
  return replies;
}

std::array<int, kRepliesPerRound> poll_round(PMBusProtocol& device, RoundReplies& replies) {
  std::array<int, kRepliesPerRound> results{};
  device.RefreshStatus();
  for (int i = 0; i < kRepliesPerRound; ++i) results[i] = standin::deliver(device, replies[i]);
  return results;
}

int cache_load(VDeviceInterface& device, const std::vector<unsigned char>& record) {
  return device.LoadFromCache(record.data(), static_cast<int>(record.size()));
}

RecordedRound record_round(KAR& device, RoundReplies& replies) {
  standin::Host& host = standin::host();
  host.clear();
  host.recording = true;
  const std::array<int, kRepliesPerRound> results = poll_round(device, replies);
  host.recording = false;

  RecordedRound round;
  const std::vector<std::string> ops = host.ops();
  round.complete = ops == completed_round_ops() && results == std::array<int, 5>{1, 1, 1, 1, 0};
  round.seen = describe(results, ops);
  for (const standin::RequestSent& sent : host.calls_of<standin::RequestSent>())
    round.requests.push_back(sent.cid2);
  round.reports = host.calls_of<AlarmReport>();
  host.clear();
  return round;
}

void floor_round(KAR& device, const FloorRound& floor) {
  const auto* record = reinterpret_cast<const unsigned char*>(&device.record_);
  device.SMDSPDevice::RefreshStatus();
  for (unsigned char cid2 : floor.requests) device.write_pmbus_cmd(kCid1, cid2);
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  const TTime stamp = get_ttime(floor.completed);
  std::memcpy(device.record_.stamp, stamp.data(), stamp.size());
  device.SMDVDevice::SendSP(kRecordType, record, sizeof(KAR_t), false);
  SMDSPDevice& port = device;
  port.Reset();
  for (const AlarmReport& r : floor.reports)
    device.CheckThresholdBool(r.level, r.key, r.alarm_id, r.alarm_type, r.alarm_text, r.value,
                              r.seq);
  device.DoBatchCheckThreshold(device.rule_values_);
  device.SaveDeviceHistory(record, sizeof(KAR_t));
}

}  // namespace benchmarks
