// The device history: every completed record is stored after the file's header, the last one is
// handed to LoadFromCache on the next start (and not stored again), and the decode command reads
// the file back.
#include <poll.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/bench_fixture.h"

namespace {

long file_size(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The header of a history begun on port: 22 bytes and the port's path.
long header_size(const std::string& port) { return 22 + static_cast<long>(port.size()); }

// The text of every "note" line.
std::string notes(const BenchRun& run) {
  std::string text;
  for (const Json::Value& note : run.events("note")) text += note["text"].asString() + "\n";
  return text;
}

TEST_F(BenchOnPty, TheLastStoredRecordIsReloadedThroughTheCacheOnTheNextStart) {
  const Json::Value scenario = distinctive_scenario();
  const std::string history = path("history.bin");
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());
  const BenchRun first = bench({"--history", history, "--rounds", "1"});
  ASSERT_EQ(first.events("record").size(), 1u) << first.err;
  const long stored_size = header_size(pty_) + 95;
  EXPECT_EQ(file_size(history), stored_size);
  const std::string stored_stamp = first.events("record")[0]["stamp"].asString();

  // The unit now stays silent: whatever is published comes from the cache.
  ASSERT_FALSE(start_unit({"--fault", "no-reply"}).empty());
  poll(nullptr, 0, 1100);  // the reload's own stamp is a second later
  const BenchRun second = bench({"--history", history, "--rounds", "1", "--reply-timeout", "300"});

  const auto records = second.events("record");
  ASSERT_EQ(records.size(), 1u) << second.err;
  EXPECT_EQ(records[0]["source"].asString(), "cache");
  EXPECT_EQ(records[0]["stored"].asString(), "reloaded");
  EXPECT_EQ(record_bytes(records[0]), expected_record(scenario, 1));
  EXPECT_EQ(records[0]["stamp"].asString(), stored_stamp);  // shown as it was stored
  EXPECT_NE(records[0]["published_stamp"].asString(), stored_stamp);
  EXPECT_EQ(second.events("alarm").size(), 4u);  // the cached alarm bits, checked again
  const auto raised = second.events("alarm_raised");
  EXPECT_FALSE(raised.empty());
  for (const Json::Value& alarm : raised) EXPECT_EQ(alarm["source"].asString(), "cache") << alarm;
  EXPECT_EQ(second.events("lost").size(), 1u);
  EXPECT_EQ(second.exit_status, 7);  // no round of its own completed
  EXPECT_EQ(file_size(history), stored_size);  // the reload is not stored a second time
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
  EXPECT_NE(notes(decoded).find("3 bytes at its end are not a whole record"), std::string::npos)
      << notes(decoded);
  EXPECT_NE(notes(decoded).find("2 records"), std::string::npos);
}

TEST_F(BenchOnPty, ATornRecordIsCutOffBeforeNewRecordsAreAppended) {
  const std::string history = path("history.bin");
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  std::ofstream(history, std::ios::app | std::ios::binary) << "abc";

  const BenchRun run = bench({"--history", history, "--rounds", "1"});

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(notes(run).find("a torn record of 3 bytes"), std::string::npos) << notes(run);
  EXPECT_EQ(run.events("record")[0]["source"].asString(), "cache");  // the whole record before
  EXPECT_EQ(file_size(history), header_size(pty_) + 2 * 95);
}

}  // namespace
