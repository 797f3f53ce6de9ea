// Several units on one line: kar-sim plays them, kar-bench polls them in turn.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "tests/e2e/bench_fixture.h"

namespace {

// distinctive_scenario() with analog[1] telling the units apart.
Json::Value unit_scenario(int tag) {
  Json::Value scenario = distinctive_scenario();
  scenario["analog"][1] = 0x1000 + tag;
  return scenario;
}

// The record lines of a run, by the address they name.
std::map<int, std::vector<Json::Value>> records_by_address(const BenchRun& run) {
  std::map<int, std::vector<Json::Value>> by_address;
  for (const Json::Value& record : run.events("record"))
    by_address[record["address"].asInt()].push_back(record);
  return by_address;
}

TEST_F(BenchOnPty, ThreeUnitsOnOneLineEachPublishTheirOwnRecords) {
  const std::map<int, Json::Value> scenarios = {
      {1, unit_scenario(1)}, {2, unit_scenario(2)}, {5, unit_scenario(5)}};
  std::vector<std::string> sim_args;
  for (const auto& unit : scenarios)
    sim_args.insert(sim_args.end(), {"--scenario", std::to_string(unit.first) + "=" +
                                       write_json("unit" + std::to_string(unit.first) + ".json",
                                                  unit.second)});
  ASSERT_FALSE(start_unit(sim_args).empty());

  const BenchRun run = bench({"--address", "1,2,5", "--data-id", "10", "--rounds", "2"});

  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto by_address = records_by_address(run);
  unsigned data_id = 10;
  for (const auto& unit : scenarios) {
    SCOPED_TRACE(unit.first);
    ASSERT_EQ(by_address.count(unit.first), 1u) << run.err;
    const auto& records = by_address.at(unit.first);
    ASSERT_EQ(records.size(), 2u);
    for (const Json::Value& record : records)
      EXPECT_EQ(record_bytes(record), expected_record(unit.second, data_id));
    ++data_id;
  }
  EXPECT_EQ(run.events("summary").size(), 3u);  // one per unit
  EXPECT_TRUE(run.events("lost").empty());
}

struct UnitFault {
  const char* fault;
  const char* cause;
};

TEST_F(BenchOnPty, AFaultOfOneUnitLeavesTheOthersUntouched) {
  const UnitFault kFaults[] = {{"no-reply", "no reply"},
                               {"corrupt", "bad checksum"},
                               {"refuse", "refused"},
                               {"other-address", "other address"}};  // 2 answers as 3: foreign
  for (const UnitFault& f : kFaults) {
    SCOPED_TRACE(f.fault);
    const std::string scenario = write_json("unit.json", distinctive_scenario());
    ASSERT_FALSE(start_unit({"--address", "1,2,5", "--scenario", scenario, "--fault-address", "2",
                             "--fault", f.fault})
                     .empty());

    const BenchRun run = bench({"--address", "1,2,5", "--rounds", "2", "--reply-timeout", "150"});

    // A unit that published nothing is the run's verdict, named in the line's summary.
    EXPECT_EQ(run.exit_status, 7) << run.err;
    const auto line = run.events("line_summary");
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line[0]["silent"].size(), 1u) << line[0];
    EXPECT_EQ(line[0]["silent"][0].asInt(), 2);
    const auto by_address = records_by_address(run);
    EXPECT_EQ(by_address.count(2), 0u);
    for (int address : {1, 5}) {
      ASSERT_EQ(by_address.count(address), 1u) << run.err;
      ASSERT_EQ(by_address.at(address).size(), 2u);
      for (const Json::Value& record : by_address.at(address))
        EXPECT_EQ(record_bytes(record),
                  expected_record(distinctive_scenario(), address == 1 ? 1 : 3));
    }
    const auto lost = run.events("lost");
    ASSERT_EQ(lost.size(), 2u);
    for (const Json::Value& round : lost) {
      EXPECT_EQ(round["address"].asInt(), 2);
      EXPECT_EQ(round["cause"].asString(), f.cause) << round;
    }
  }
}

TEST_F(BenchOnPty, AScanFindsExactlyTheUnitsOnTheLine) {
  ASSERT_FALSE(start_unit({"--address", "0,17,200,255"}).empty());
  const BenchRun run =
      bench_alone({"--json", "--port", pty_, "scan", "--scan-timeout", "5"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<int> found;
  for (const Json::Value& unit : run.events("unit")) {
    found.push_back(unit["address"].asInt());
    EXPECT_EQ(unit["ver"].asString(), "0x21");
    EXPECT_EQ(unit["rtn"].asString(), "0x00");
  }
  EXPECT_EQ(found, (std::vector<int>{0, 17, 200, 255}));
  ASSERT_EQ(run.events("scan").size(), 1u);
  EXPECT_EQ(run.events("scan")[0]["tried"].asInt(), 256);
  EXPECT_NE(run.err.find("scan: 256 of 256 addresses tried, 4 answered"), std::string::npos)
      << run.err;
}

struct ProbeCase {
  std::vector<std::string> sim;  // kar-sim's fault options
  const char* request;           // the request whose reply is at fault
  bool taken;
  const char* verdict;           // a part of its verdict
};

TEST_F(BenchOnPty, AProbeNamesTheRequestWhoseReplyThePlugInWouldNotTakeAndWhy) {
  const ProbeCase kCases[] = {
      {{"--fault", "short", "--fault-cid2", "47"}, "0x47", false,
       "INFO of 11 bytes, the plug-in wants at least 12 bytes (LENGTH above 23), 1 byte missing"},
      {{"--fault", "long", "--fault-cid2", "42"}, "0x42", false,
       "wants exactly 30 bytes (LENGTH 60), 1 byte too many"},
      {{"--fault", "refuse", "--fault-cid2", "43"}, "0x43", false, "RTN 0x06 (data invalid)"},
      {{"--fault", "late", "--late-ms", "250", "--fault-cid2", "82"}, "0x82", true,
       "late: answered after"},
  };
  for (const ProbeCase& c : kCases) {
    SCOPED_TRACE(c.request);
    std::vector<std::string> sim = {"--address", "9"};
    sim.insert(sim.end(), c.sim.begin(), c.sim.end());
    ASSERT_FALSE(start_unit(sim).empty());

    const BenchRun run = bench_on_line({"--address", "9", "probe", "--reply-timeout", "150"});

    EXPECT_EQ(run.exit_status, 1) << run.err;
    const auto probes = run.events("probe");
    ASSERT_EQ(probes.size(), 5u) << run.err;
    for (const Json::Value& probe : probes) {
      if (probe["request"].asString() != c.request) {
        EXPECT_EQ(probe["verdict"].asString(), "good") << probe;
        EXPECT_TRUE(probe["taken"].asBool()) << probe;
        continue;
      }
      EXPECT_EQ(probe["taken"].asBool(), c.taken) << probe;
      EXPECT_NE(probe["verdict"].asString().find(c.verdict), std::string::npos) << probe;
    }
    const auto verdict = run.events("verdict");
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_FALSE(verdict[0]["good"].asBool());
    EXPECT_NE(verdict[0]["text"].asString().find(c.request), std::string::npos) << verdict[0];
  }
}

TEST_F(BenchOnPty, AProbeOfAUnitThePlugInTakesSaysSo) {
  ASSERT_FALSE(start_unit({}).empty());
  const BenchRun run = bench_on_line({"probe", "--with-control"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.events("probe").size(), 7u);  // five polls, two setpoints
  ASSERT_EQ(run.events("verdict").size(), 1u);
  EXPECT_EQ(run.events("verdict")[0]["text"].asString(), "the plug-in will work with this unit");
}

}  // namespace

// An alarm that rises during a bus report, after the probes: the unit's state on the terminal
// and at the top of the page is that of the run's end, the gravest alarm first.
TEST_F(BenchOnPty, ABusReportGivesEachUnitsStateAtTheRunsEnd) {
  if (run_program("/usr/bin/python3", {"-c", "import jinja2, matplotlib"}, kRunTimeoutS)
          .exit_status != 0)
    GTEST_SKIP() << "the report needs python3-jinja2 and python3-matplotlib";
  Json::Value rising = Json::objectValue;
  Json::Value step = Json::objectValue;
  step["after_s"] = 2.5;
  step["alarm_bits"] = Json::arrayValue;
  for (int byte : {0, 0, 0, 0, 4, 0, 0, 0, 0, 0}) step["alarm_bits"].append(byte);  // fire
  rising["steps"].append(step);
  ASSERT_FALSE(start_unit({"--address", "1,2", "--scenario", "2=" + write_json("two.json", rising)})
                   .empty());
  const std::string page = path("site.html");
  const Finished run = run_program(
      KAR_BENCH_PATH, {"--port", pty_, "--plugin", KAR_SO_PATH, "--address", "1,2",
                       "--no-history", "--interval", "400", "report", "-o", page, "--rounds",
                       "12"},
      kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string fire = "1 alarm standing at the end: KAR_18 火警传感器报警 (fire sensor)";
  EXPECT_NE(run.out.find("Unit at address 1, the unit: no alarm standing at the end"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Unit at address 2, the unit: " + fire), std::string::npos) << run.out;
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string top = html.substr(0, html.find("<section class=\"unit\">"));
  EXPECT_NE(top.find("The unit: <span class=\"danger\">" + fire), std::string::npos) << top;
  EXPECT_NE(html.find("<td>still set</td>"), std::string::npos);
}
