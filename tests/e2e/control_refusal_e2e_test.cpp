// A setpoint that would not mean what was typed is refused before anything goes out, with what
// would have been sent; one in the plausible range, or forced, goes out as typed. A refused
// identifier says why.
#include <fstream>


#include "tests/e2e/bench_fixture.h"

namespace {

// The CID2 of every request the unit logged.
std::vector<int> requests_seen(const std::string& log) {
  std::vector<int> cid2s;
  // A log that does not exist leaves the stream unopened, so the loop reads nothing and the result
  // is empty, just as for a log without requests.
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const Json::Value entry = parse_line(line);
    // A line that does not parse to an object is skipped. An object without "cid2" would count as
    // 0, because the lookup on a const value gives null and null reads as 0.
    if (entry.isObject()) cid2s.push_back(entry["cid2"].asInt());
  }
  return cid2s;
}

struct Refusal {
  std::vector<std::string> words;
  const char* message;  // a part of the message on stderr
};

// The wrapped values are the tenths modulo 65536: 7000 gives 70000 - 65536 = 4464, and 32767 gives
// 327670 - 5 * 65536 = -10. -3277 gives -32770, two below the lowest signed 16-bit value. A row
// needs at least two words, since the trace reads words[1].
const Refusal kRefusals[] = {
    // tenths that do not fit 16 bits signed: refused whatever the options
    {{"temp", "7000"}, "the unit would get 446.4 °C (tenths 4464, 0x1170)"},
    {{"temp", "32767"}, "the unit would get -1.0 °C (tenths -10, 0xFFF6)"},
    {{"temp", "7000", "--force"}, "--force never sends a value that wraps"},
    {{"humidity", "-3277", "--force", "--setpoint-range", "-3276:3276"},
     "do not fit 16 bits signed"},
    // not a whole number: the plug-in would read the text as atoi does
    {{"signal", "150800310010", "abc"}, "reads it as 0 and would send the unit 0.0 °C"},
    {{"signal", "150800310010", "24.5"}, "reads it as 24 and would send the unit 24.0 °C"},
    {{"temp", "24.5"}, "'24.5' is not a whole number"},
    {{"temp", ""}, "is not a whole number"},
    // outside the plausible range
    {{"temp", "2"}, "2.0 °C (tenths 20, 0x0014) is outside the plausible range 5 to 40 °C"},
    {{"humidity", "96"}, "outside the plausible range 5 to 95 %"},
    {{"signal", "150800340010", "100"}, "outside the plausible range 5 to 95 %"},
    {{"temp", "41", "--setpoint-range", "10:30"}, "outside the plausible range 10 to 30 °C"},
};

// One unit and one log serve all the rows, so the log gathers whatever any of them sent and is
// read once, after the loop. A request found there fails the test without telling which row sent
// it; the missing control event is what is checked row by row.
TEST_F(BenchOnPty, ASetpointThatWouldNotMeanWhatWasTypedIsRefusedBeforeAnythingGoesOut) {
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--log", log}).empty());
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.words[0] + " " + refusal.words[1]);
    const BenchRun run = bench(refusal.words);
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    EXPECT_TRUE(run.events("control").empty());
  }
  EXPECT_TRUE(requests_seen(log).empty()) << "the unit was sent something";
}

struct Sent {
  std::vector<std::string> words;
  std::string group;
  int index;
  int value;          // what the unit holds afterwards
  const char* sends;  // the control event's "sends"
};

// The first three rows would be refused under the default range of 5 to 40 °C; --force or a wider
// range lets them through. The values are the raw 16-bit words the unit holds: -5 becomes -50
// tenths, and 65536 - 50 = 65486 = 0xFFCE.
const Sent kSent[] = {
    {{"temp", "2", "--force"}, "sys_param", 0, 20,
     "temperature setpoint 2.0 °C (tenths 20, 0x0014)"},
    {{"temp", "45", "--setpoint-range", "10:50"}, "sys_param", 0, 450, "45.0 °C"},
    {{"temp", "-5", "--setpoint-range=-10:40"}, "sys_param", 0, 0xFFCE,
     "-5.0 °C (tenths -50, 0xFFCE)"},
    {{"signal", "150800340010", "45"}, "sys_param", 1, 450, "humidity setpoint 45.0 %"},
};

TEST_F(BenchOnPty, ASetpointInRangeOrForcedGoesOutAsTypedAndIsShownInItsUnit) {
  for (const Sent& sent : kSent) {
    SCOPED_TRACE(sent.words[0] + " " + sent.words[1]);
    const std::string state = path("state.json");
    // The rows share one state path, so the file of the row before must go first; otherwise the
    // wait below could read the old unit's values.
    std::remove(state.c_str());
    ASSERT_FALSE(start_unit({"--state-out", state}).empty());
    std::vector<std::string> args = sent.words;
    args.insert(args.end(), {"--rounds", "1"});
    const BenchRun run = bench(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    ASSERT_EQ(run.events("control").size(), 1u) << run.err;
    EXPECT_NE(run.events("control")[0]["sends"].asString().find(sent.sends), std::string::npos)
        << run.events("control")[0];
    // The state file is polled, not read once, because it may be written only after bench has
    // ended.
    EXPECT_TRUE(wait_for(
        [&] { return read_json(state)[sent.group][sent.index].asInt() == sent.value; }, 30))
        << read_json(state);
  }
}

TEST_F(BenchOnPty, TheSetpointsAreShownSignedInTheirUnit) {
  Json::Value scenario = distinctive_scenario();
  // 0xFFCE is 65486 unsigned; read as signed it is -50 tenths. A display that ignored the sign
  // would show 6548.6 °C.
  scenario["sys_param"][0] = 0xFFCE;  // -5.0 °C
  scenario["sys_param"][1] = 455;
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());
  const BenchRun run = bench({"--rounds", "1"});
  const auto records = run.events("record");
  ASSERT_EQ(records.size(), 1u) << run.err;
  // A label that no field carries yields an empty string from this map, so a setpoint that is not
  // shown fails the comparison below.
  std::map<std::string, std::string> shown;
  for (const Json::Value& field : records[0]["fields"])
    if (field.isMember("shown")) shown[field["label"].asString()] = field["shown"].asString();
  EXPECT_EQ(shown["temperature setpoint"], "-5.0 °C");
  EXPECT_EQ(shown["humidity setpoint"], "45.5 %");
}

struct NotAccepted {
  std::vector<std::string> words;
  const char* settings;  // the settings document
  const char* why;
};

const NotAccepted kNotAccepted[] = {
    {{"signal", "999999999999", "24"}, "{}", "unknown signal identifier 999999999999"},
    {{"signal", "601500201001"}, R"({"appSetting": {"b_mode": "2"}})",
     "reporting mode 1 only; b_mode is 2"},
    {{"signal", "150800310010"}, "{}", "is a setpoint (code 310): give it a value"},
    {{"signal", "140800280010", "24"}, "{}", "switches the unit (code 320, mode 1 and 2)"},
};

// Refused before anything goes out, as a setpoint is; --force hands it to the plug-in, which
// refuses it itself.
TEST_F(BenchOnPty, ARefusedIdentifierSaysWhy) {
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--log", log}).empty());
  for (const NotAccepted& refused : kNotAccepted) {
    SCOPED_TRACE(refused.words[1]);
    // Each row replaces the settings, so the b_mode of one does not carry over to the next. The
    // temporary stream closes at the end of this statement, before bench reads the file.
    std::ofstream(path("settings.json"), std::ios::trunc) << refused.settings;
    std::vector<std::string> args = refused.words;
    args.insert(args.end(), {"--rounds", "0", "--settings", path("settings.json")});
    const BenchRun checked = bench(args);
    EXPECT_EQ(checked.exit_status, 2) << checked.err;
    EXPECT_NE(checked.err.find(refused.why), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("nothing was sent"), std::string::npos) << checked.err;
    EXPECT_TRUE(checked.events("control").empty());

    // The same arguments run again with --force appended. The reason then moves from stderr to the
    // control event's "why", and the exit status changes from 2 to 1.
    args.push_back("--force");
    const BenchRun run = bench(args);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    ASSERT_EQ(run.events("control").size(), 1u) << run.err;
    EXPECT_FALSE(run.events("control")[0]["accepted"].asBool());
    EXPECT_NE(run.events("control")[0]["why"].asString().find(refused.why), std::string::npos)
        << run.events("control")[0];
  }
  for (int cid2 : requests_seen(log)) EXPECT_NE(cid2, 0x45) << "a switch request went out";
}

}  // namespace
