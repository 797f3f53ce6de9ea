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

}  // namespace
