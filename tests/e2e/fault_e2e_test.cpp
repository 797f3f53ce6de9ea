// A line that misbehaves: a reply dropped, corrupt or cut short loses its round, the next
// round publishes again, and nothing damaged is ever published.
#include "tests/e2e/bench_fixture.h"

namespace {

struct FaultCase {
  const char* fault;
  const char* reason;  // what the lost round says
};

const FaultCase kFaults[] = {
    {"no-reply", "no reply to CID2 0x47"},
    {"corrupt", "the reply to CID2 0x47 failed its checks"},  // it never reaches the device
    {"short", "ended the exchange at the reply to CID2 0x47"},
};

TEST_F(BenchOnPty, AFaultyReplyLosesItsRoundAndTheNextRoundPublishesAgain) {
  const Json::Value scenario = distinctive_scenario();
  for (const FaultCase& fault : kFaults) {
    SCOPED_TRACE(fault.fault);
    // One in two replies to 0x47 is faulty, the same ones for every run of this seed.
    ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario), "--fault",
                             fault.fault, "--fault-one-in", "2", "--seed", "5", "--fault-cid2",
                             "0x47"}).empty());

    const BenchRun run = bench({"--rounds", "12"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    bool recovered = false;
    std::vector<std::string> names;  // the rounds' events, without the plug-in's own lines
    for (const std::string& name : run.event_names())
      if (name == "lost" || name == "record") names.push_back(name);
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
      recovered = recovered || (names[i] == "lost" && names[i + 1] == "record");
    EXPECT_TRUE(recovered) << "no lost round followed by a published one";
    for (const Json::Value& lost : run.events("lost"))
      EXPECT_NE(lost["reason"].asString().find(fault.reason), std::string::npos) << lost;
    const auto records = run.events("record");
    EXPECT_EQ(records.size() + run.events("lost").size(), 12u);
    EXPECT_EQ(run.events("summary").size(), 1u);
    for (const Json::Value& record : records)
      EXPECT_EQ(record_bytes(record), expected_record(scenario, 1));
  }
}

}  // namespace
