// What the bench runner gathers from the host's calls of one exchange: the records of type 5167
// and 95 bytes, every alarm report, the history blocks, the end of the exchange and the latest
// request; every other call is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kar_bench/rounds/round_log.h"

namespace bench {
namespace {

using standin::Bytes;
using standin::HostCall;

AlarmReport report(const std::string& key, bool value, unsigned short seq) {
  return {2, key, "12017", "其他告警", key + " text", value, seq};
}

struct LogCase {
  const char* what;
  std::vector<standin::Event> calls;
  std::size_t records;     // records kept
  std::size_t alarms;      // reports kept
  std::size_t alarms_set;  // of which set
  std::size_t history;     // history blocks kept
  bool reset;
  int last_cid2;
};

const LogCase kCases[] = {
    {"nothing", {}, 0, 0, 0, 0, false, -1},
    {"a record of type 5167 and 95 bytes",
     {standin::RecordPublished{5167, false, Bytes(95, 1)}}, 1, 0, 0, 0, false, -1},
    {"a record of another size or type is not one",
     {standin::RecordPublished{5167, false, Bytes(94, 1)},
      standin::RecordPublished{5167, false, Bytes(96, 1)},
      standin::RecordPublished{5168, false, Bytes(95, 1)}},
     0, 0, 0, 0, false, -1},
    {"reports, set and clear",
     {report("KAR_0", false, 1), report("KAR_1", true, 2), report("KAR_2", true, 3)},
     0, 3, 2, 0, false, -1},
    {"history blocks of any size",
     {standin::HistoryWrite{Bytes(95, 2)}, standin::HistoryWrite{Bytes(3, 2)}},
     0, 0, 0, 2, false, -1},
    {"the latest request and the end of the exchange",
     {standin::RequestSent{0x60, 0x42, {}}, standin::RequestSent{0x60, 0x85, {}},
      standin::ExchangeReset{}},
     0, 0, 0, 0, true, 0x85},
    {"calls that say nothing about the round",
     {standin::StatusRefresh{}, standin::PortOpened{}, standin::AnalogCheck{"KAR_ao_1", 1.5f},
      standin::ThresholdCheck{"KAR_ao_1", "", 1.5f, 1}, standin::BatchCheck{3},
      standin::SettingsHandedOn{}, standin::ControlLeftToHost{104, 0, 4},
      standin::DeviceDestroyed{}, standin::PortDestroyed{}, standin::CodecDestroyed{}},
     0, 0, 0, 0, false, -1},
};

TEST(RoundLog, KeepsWhatTheRoundSaidAndNothingElse) {
  for (const LogCase& c : kCases) {
    SCOPED_TRACE(c.what);
    RoundLog log;
    for (const standin::Event& event : c.calls) log.take(HostCall{nullptr, event});
    EXPECT_EQ(log.records.size(), c.records);
    EXPECT_EQ(log.alarms.size(), c.alarms);
    EXPECT_EQ(log.alarms_set().size(), c.alarms_set);
    EXPECT_EQ(log.history.size(), c.history);
    EXPECT_EQ(log.reset, c.reset);
    EXPECT_EQ(log.last_cid2, c.last_cid2);
  }
}

TEST(RoundLog, KeepsRecordsReportsAndBlocksAsTheyCameInOrder) {
  RoundLog log;
  Bytes first(95, 0), second(95, 0);
  first[4] = 0x11;
  second[4] = 0x22;
  const Bytes block = {1, 2, 3};
  log.take({nullptr, standin::RecordPublished{5167, false, first}});
  log.take({nullptr, report("KAR_0", false, 1)});
  log.take({nullptr, report("KAR_1", true, 2)});
  log.take({nullptr, standin::HistoryWrite{block}});
  log.take({nullptr, standin::RecordPublished{5167, false, second}});

  EXPECT_EQ(log.records, (std::vector<Bytes>{first, second}));
  ASSERT_EQ(log.alarms.size(), 2u);
  EXPECT_TRUE(log.alarms[0] == report("KAR_0", false, 1));
  EXPECT_TRUE(log.alarms[1] == report("KAR_1", true, 2));
  ASSERT_EQ(log.alarms_set().size(), 1u);
  EXPECT_EQ(log.alarms_set()[0].key, "KAR_1");
  EXPECT_EQ(log.history, std::vector<Bytes>{block});
}

}  // namespace
}  // namespace bench
