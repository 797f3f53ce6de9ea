#include "tools/kar_bench/rounds/round_log.h"

#include "device/kar_codes.h"

namespace bench {

void RoundLog::take(const standin::HostCall& call) {
  if (const auto* published = standin::as<standin::RecordPublished>(call)) {
    if (published->type == kar::kRecordType && published->data.size() == kar::kRecordSize)
      records.push_back(published->data);
  } else if (const auto* report = standin::as<AlarmReport>(call)) {
    alarms.push_back(*report);
  } else if (const auto* stored = standin::as<standin::HistoryWrite>(call)) {
    history.push_back(stored->data);
  } else if (standin::as<standin::ExchangeReset>(call)) {
    reset = true;
  } else if (const auto* sent = standin::as<standin::RequestSent>(call)) {
    last_cid2 = sent->cid2;
  }
}

std::vector<AlarmReport> RoundLog::alarms_set() const {
  std::vector<AlarmReport> set;
  for (const AlarmReport& report : alarms)
    if (report.value) set.push_back(report);
  return set;
}

}  // namespace bench
