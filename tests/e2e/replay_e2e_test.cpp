// Field to lab: what a unit answered, recorded with --record, is a scenario the simulator plays
// back so that the runner sees the same records again.
#include "tests/e2e/bench_fixture.h"

namespace {

TEST_F(BenchOnPty, ARecordedScenarioReplaysTheSameRecords) {
  const Json::Value field_unit = distinctive_scenario();
  ASSERT_FALSE(start_unit({"--scenario", write_json("field.json", field_unit)}).empty());
  const std::string recorded = path("recorded.json");
  ASSERT_EQ(bench({"--rounds", "1", "--record", recorded}).exit_status, 0);

  ASSERT_FALSE(start_unit({"--scenario", recorded}).empty());
  const BenchRun replayed = bench({"--rounds", "1"});

  ASSERT_EQ(replayed.events("record").size(), 1u) << replayed.err;
  EXPECT_EQ(record_bytes(replayed.events("record")[0]), expected_record(field_unit, 1));
}

TEST_F(BenchOnPty, AChangeSeenDuringRecordingBecomesAStep) {
  Json::Value field_unit = distinctive_scenario();
  Json::Value later(Json::objectValue);
  later["after_s"] = 1;
  later["alarm_bits"] = field_unit["alarm_bits"];
  later["alarm_bits"][1] = 0x02;  // high pressure 1 comes up after a second
  field_unit["steps"].append(later);
  ASSERT_FALSE(start_unit({"--scenario", write_json("field.json", field_unit)}).empty());
  const std::string recorded = path("recorded.json");

  // Rounds over about two seconds, so that the change falls within them.
  const BenchRun run = bench({"--rounds", "5", "--interval", "500", "--record", recorded});

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Json::Value scenario = read_json(recorded);
  EXPECT_EQ(scenario["alarm_bits"], distinctive_scenario()["alarm_bits"]);
  ASSERT_EQ(scenario["steps"].size(), 1u) << scenario;
  const Json::Value& step = scenario["steps"][0];
  EXPECT_EQ(step["alarm_bits"], later["alarm_bits"]);
  EXPECT_EQ(step.getMemberNames(), (std::vector<std::string>{"after_s", "alarm_bits"}));
  EXPECT_GE(step["after_s"].asInt(), 0);
  EXPECT_LE(step["after_s"].asInt(), 10);
}

// The round (from 1) of the first record whose alarm_bits[1] is 0x02; 0 for none.
std::size_t round_of_first_alarm(const BenchRun& run) {
  const std::vector<Json::Value> records = run.events("record");
  for (std::size_t i = 0; i < records.size(); ++i)
    if (record_bytes(records[i])[78 + 1] == 0x02) return i + 1;
  return 0;
}

TEST_F(BenchOnPty, ARecordedChangeComesBackInTheRoundThatSawIt) {
  // The unit changes 1.2 s after it starts; rounds every 500 ms see it in one round, and the
  // recording, replayed the same way, must show it in that round again, not one before.
  Json::Value field_unit = distinctive_scenario();
  Json::Value later(Json::objectValue);
  later["after_s"] = 1.2;
  later["alarm_bits"] = field_unit["alarm_bits"];
  later["alarm_bits"][1] = 0x02;
  ASSERT_NE(field_unit["alarm_bits"][1].asInt(), 0x02);
  field_unit["steps"].append(later);
  ASSERT_FALSE(start_unit({"--scenario", write_json("field.json", field_unit)}).empty());
  const std::string recorded = path("recorded.json");
  const BenchRun seen = bench({"--rounds", "6", "--interval", "500", "--record", recorded});
  ASSERT_EQ(seen.exit_status, 0) << seen.err;
  const std::size_t round = round_of_first_alarm(seen);
  ASSERT_GT(round, 1u) << "the change was not seen after the first round";

  ASSERT_FALSE(start_unit({"--scenario", recorded}).empty());
  const BenchRun replayed = bench({"--rounds", "6", "--interval", "500"});
  ASSERT_EQ(replayed.exit_status, 0) << replayed.err;
  EXPECT_EQ(round_of_first_alarm(replayed), round) << read_json(recorded);
}

}  // namespace
