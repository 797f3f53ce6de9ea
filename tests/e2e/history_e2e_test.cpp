// The device history: every completed record is stored, the last one is handed to LoadFromCache
// on the next start, and the decode command reads the file back.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/bench_fixture.h"

namespace {

long file_size(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(BenchOnPty, TheLastStoredRecordIsReloadedThroughTheCacheOnTheNextStart) {
  const Json::Value scenario = distinctive_scenario();
  const std::string history = path("history.bin");
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());
  const BenchRun first = bench({"--history", history, "--rounds", "1"});
  ASSERT_EQ(first.events("record").size(), 1u) << first.err;
  EXPECT_EQ(file_size(history), 95);

  // The unit now stays silent: whatever is published comes from the cache.
  ASSERT_FALSE(start_unit({"--fault", "no-reply"}).empty());
  const BenchRun second = bench({"--history", history, "--rounds", "1", "--reply-timeout", "300"});

  const auto records = second.events("record");
  ASSERT_EQ(records.size(), 1u) << second.err;
  EXPECT_EQ(records[0]["source"].asString(), "cache");
  EXPECT_EQ(record_bytes(records[0]), expected_record(scenario, 1));
  EXPECT_EQ(second.events("alarm").size(), 4u);  // the cached alarm bits, checked again
  EXPECT_EQ(second.events("lost").size(), 1u);
  EXPECT_EQ(second.exit_status, 7);  // no round of its own completed
  EXPECT_EQ(file_size(history), 2 * 95);  // the reload's completion stores the record again
}

TEST_F(BenchOnPty, DecodeReadsEveryWholeRecordOfAHistoryFile) {
  const Json::Value scenario = distinctive_scenario();
  const std::string history = path("history.bin");
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());
  ASSERT_EQ(bench({"--history", history, "--rounds", "2"}).exit_status, 0);
  std::ofstream(history, std::ios::app | std::ios::binary) << "abc";  // a write cut off

  const BenchRun decoded = bench_alone({"decode", "--json", history});

  EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
  const auto records = decoded.events("record");
  ASSERT_EQ(records.size(), 2u);
  for (const Json::Value& record : records) {
    EXPECT_EQ(record["source"].asString(), "history");
    EXPECT_EQ(record_bytes(record), expected_record(scenario, 1));
  }
  EXPECT_EQ(decoded.events("note").size(), 1u);  // the three torn bytes
}

TEST_F(BenchOnPty, ATornRecordIsCutOffBeforeNewRecordsAreAppended) {
  const std::string history = path("history.bin");
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  std::ofstream(history, std::ios::app | std::ios::binary) << "abc";

  const BenchRun run = bench({"--history", history, "--rounds", "1"});

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.events("note").size(), 1u);
  EXPECT_EQ(run.events("record")[0]["source"].asString(), "cache");  // the whole record before
  EXPECT_EQ(file_size(history), 3 * 95);
}

}  // namespace
