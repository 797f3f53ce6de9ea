// Control requests from the command line: each reaches the unit as its request bytes, changes
// the unit's state, and the outcome query answers the unit's reply.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>


#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/keeping_unit.h"

namespace {

struct ControlCase {
  std::vector<std::string> words;
  int code;
  int cid2;
  std::string info;   // the request's INFO as the unit received it, hex
  std::string group;  // where the unit keeps what changed
  int index;
  int before;         // its value in the scenario
  int after;          // its value once the request is carried out
};

const ControlCase kControls[] = {
    {{"on"}, 100, 0x45, "10", "switch_state", 0, 0, 1},
    {{"off"}, 102, 0x45, "1F", "switch_state", 0, 1, 0},
    {{"temp", "24"}, 106, 0x49, "8000F0", "sys_param", 0, 300, 240},
    {{"temp", "-5", "--force"}, 106, 0x49, "80FFCE", "sys_param", 0, 300, 0xFFCE},  // implausible
    {{"humidity", "45"}, 110, 0x49, "8101C2", "sys_param", 1, 600, 450},
    {{"signal", "150800310010", "24"}, 310, 0x49, "8000F0", "sys_param", 0, 300, 240},
    {{"signal", "150800340010", "45"}, 310, 0x49, "8101C2", "sys_param", 1, 600, 450},
    {{"signal", "140800280010"}, 320, 0x45, "10", "switch_state", 0, 0, 1},
    {{"signal", "140800300010"}, 320, 0x45, "1F", "switch_state", 0, 1, 0},
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The simulator's log lines for requests with this CID2.
std::vector<Json::Value> requests_logged(const std::string& log, int cid2) {
  std::vector<Json::Value> found;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const Json::Value entry = parse_line(line);
    if (entry.isObject() && entry["cid2"].asInt() == cid2) found.push_back(entry);
  }
  return found;
}

TEST_F(BenchOnPty, AControlRequestReachesTheUnitAndItsOutcomeIsOne) {
  for (const ControlCase& control : kControls) {
    SCOPED_TRACE(control.words[0] + (control.words.size() > 1 ? " " + control.words[1] : ""));
    Json::Value scenario = distinctive_scenario();
    scenario[control.group][control.index] = control.before;
    const std::string state = path("state.json");
    const std::string log = path("requests.log");
    std::remove(state.c_str());
    std::remove(log.c_str());
    ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario), "--state-out",
                             state, "--log", log}).empty());

    std::vector<std::string> args = control.words;
    args.insert(args.end(), {"--rounds", "1"});  // a round after the request
    const BenchRun run = bench(args);

    EXPECT_EQ(run.exit_status, 0) << run.err;
    const auto controls = run.events("control");
    ASSERT_EQ(controls.size(), 1u) << run.err;
    EXPECT_EQ(controls[0]["code"].asInt(), control.code);
    EXPECT_TRUE(controls[0]["accepted"].asBool());
    EXPECT_EQ(controls[0]["outcome"].asInt(), 1);

    EXPECT_TRUE(wait_for([&] { return read_json(state)[control.group][control.index].asInt() == control.after; }, 30))
        << "the unit's state: " << read_json(state);
    const auto logged = requests_logged(log, control.cid2);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(upper(logged[0]["info"].asString()), control.info);

    // The round after the request reads the changed state back.
    // What has something to look at is looked at: a setpoint is done once the record shows it.
    const auto checks = run.events("control_check");
    ASSERT_EQ(checks.size(), control.group == "sys_param" ? 1u : 0u) << run.err;
    if (!checks.empty()) {
      EXPECT_EQ(checks[0]["verdict"].asString(), "done") << checks[0];
    } else {
      EXPECT_EQ(controls[0]["text"].asString(), "acknowledged, not checked") << controls[0];
    }

    const auto records = run.events("record");
    ASSERT_EQ(records.size(), 1u);
    const std::string changed = control.group + "[" + std::to_string(control.index) + "]";
    for (const Json::Value& field : records[0]["fields"]) {
      if (field["name"].asString() != changed) continue;
      EXPECT_EQ(field["value"].asInt(), control.after);
    }
  }
}

struct NotDone {
  const char* what;
  std::vector<std::string> unit;  // the unit's faults
  std::vector<std::string> words;
  bool accepted;
  bool answered;
  int outcome;
  int setpoint;       // sys_param[0] the next round reads: 300 unchanged, 240 when the unit acted
  const char* rtn;    // the RTN the control event names; "" for none
  const char* check;  // what the round after it says of the unit; "" for nothing
};

const NotDone kNotDone[] = {
    {"refused", {"--fault", "refuse", "--fault-cid2", "0x49"}, {"temp", "24"}, true, true, 3, 300,
     "0x06", "refused by the unit; the unit now reports temperature setpoint 30.0 °C, not the "
             "24.0 °C asked"},
    {"refused switch", {"--fault", "refuse", "--fault-cid2", "0x45"}, {"off"}, true, true, 3, 300,
     "0x06", ""},
    // The unit acted, but its reply was lost or came after the time-out: the outcome stays
    // unknown, and the next round shows what the unit took.
    {"reply dropped", {"--fault", "no-reply", "--fault-cid2", "0x49"}, {"temp", "24"}, true,
     false, -1, 240, "", "no answer; the unit now reports temperature setpoint 24.0 °C, as asked"},
    // Between two rounds, so that the late reply lands in the pause and not in a round.
    {"reply late", {"--pace", "--fault", "late", "--late-ms", "1500", "--fault-cid2", "0x49"},
     {"temp", "24", "--control-after", "1", "--rounds", "2", "--interval", "3000"}, true, false,
     -1, 240, "",
     "no answer; the unit now reports temperature setpoint 24.0 °C, as asked"},
    {"unknown signal", {}, {"signal", "999999999999", "24", "--force"}, false, false, -1, 300, "",
     ""},
};

TEST_F(BenchOnPty, AControlRequestNotCarriedOutIsToldAndPollingGoesOn) {
  for (const NotDone& control : kNotDone) {
    SCOPED_TRACE(control.what);
    std::vector<std::string> unit = {"--scenario", write_json("unit.json", distinctive_scenario())};
    unit.insert(unit.end(), control.unit.begin(), control.unit.end());
    ASSERT_FALSE(start_unit(unit).empty());

    std::vector<std::string> args = {"--rounds", "1"};  // a round after the request
    args.insert(args.end(), control.words.begin(), control.words.end());
    const BenchRun run = bench(args);

    EXPECT_EQ(run.exit_status, 1) << run.err;
    const auto controls = run.events("control");
    ASSERT_EQ(controls.size(), 1u) << run.err;
    EXPECT_EQ(controls[0]["accepted"].asBool(), control.accepted);
    EXPECT_EQ(controls[0]["answered"].asBool(), control.answered);
    EXPECT_EQ(controls[0]["outcome"].asInt(), control.outcome);
    EXPECT_EQ(controls[0]["rtn"].asString(), control.rtn) << controls[0];

    Json::Value next = distinctive_scenario();
    next["sys_param"][0] = control.setpoint;
    ASSERT_FALSE(run.events("record").empty());
    EXPECT_EQ(record_bytes(run.events("record").back()), expected_record(next, 1));

    const auto checks = run.events("control_check");
    ASSERT_EQ(checks.size(), *control.check == 0 ? 0u : 1u) << run.err;
    if (checks.empty()) continue;
    EXPECT_EQ(checks[0]["text"].asString(), control.check);
    EXPECT_EQ(checks[0]["took"].asBool(), control.setpoint == 240);
  }
}

TEST_F(BenchOnPty, AControlStoppedBeforeAnyRoundSaysTheChangeIsUnknown) {
  ASSERT_FALSE(start_unit({"--fault", "no-reply", "--fault-cid2", "0x49"}).empty());
  const BenchRun run = bench({"temp", "24", "--rounds", "0"});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  const auto checks = run.events("control_check");
  ASSERT_EQ(checks.size(), 1u) << run.err;
  EXPECT_FALSE(checks[0]["read_back"].asBool());
  EXPECT_NE(checks[0]["text"].asString().find("whether it took the change is unknown"),
            std::string::npos);
}

struct Acknowledged {
  const char* what;
  std::vector<std::string> words;
  int exit_status;
  const char* verdict;
  const char* text;
  int done;      // the summary's controls_done
  int not_seen;  // its controls_not_seen
};

const Acknowledged kAcknowledged[] = {
    {"kept", {"temp", "24", "--rounds", "1"}, 10, "not seen",
     "acknowledged but not seen: the unit now reports temperature setpoint 30.0 °C, not the "
     "24.0 °C asked", 0, 1},
    {"no record after it", {"temp", "24", "--rounds", "0"}, 0, "not checked",
     "acknowledged, not checked: no record of the unit followed", 1, 0},
};

TEST_F(BenchOnPty, ASetpointTheUnitAcknowledgedButKeptIsNotDone) {
  for (const Acknowledged& c : kAcknowledged) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
    const KeepingUnit unit(pty_);
    ASSERT_FALSE(unit.path().empty());
    pty_ = unit.path();

    const BenchRun run = bench(c.words);

    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_EQ(unit.acknowledged(), 1);
    const auto controls = run.events("control");
    ASSERT_EQ(controls.size(), 1u) << run.err;
    EXPECT_EQ(controls[0]["outcome"].asInt(), 1);
    const auto checks = run.events("control_check");
    ASSERT_EQ(checks.size(), 1u) << run.err;
    EXPECT_EQ(checks[0]["verdict"].asString(), c.verdict) << checks[0];
    EXPECT_EQ(checks[0]["text"].asString(), c.text);
    const auto summary = run.events("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["controls_done"].asInt(), c.done) << summary[0];
    EXPECT_EQ(summary[0]["controls_not_seen"].asInt(), c.not_seen) << summary[0];
  }
}

}  // namespace
