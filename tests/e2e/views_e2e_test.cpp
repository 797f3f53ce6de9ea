// What a technician reads: a round in a screenful, a brief line within a terminal's width, the
// plug-in's own lines never mixed in unmarked, and the end of a run that tells of outages and
// of units that published nothing. The unit's line is paced as a real one is.
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/bench_fixture.h"

namespace {

constexpr const char* kFieldMap = KAR_SOURCE_DIR "/examples/field-map.json";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns of a line: its UTF-8 characters.
std::size_t columns_of(const std::string& line) {
  std::size_t n = 0;
  for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A unit with three alarms set, as the demo's.
Json::Value alarmed_unit() {
  Json::Value unit = distinctive_scenario();
  for (int i = 0; i < 10; ++i) unit["alarm_bits"][i] = 0;
  unit["alarm_bits"][1] = 2;
  unit["alarm_bits"][3] = 65;
  return unit;
}

// A run in text on the unit's port: a poll, with the poll's options, unless probe.
Finished run_text(const std::string& port, std::vector<std::string> args, bool probe = false) {
  std::vector<std::string> all = {"--port", port, "--plugin", KAR_SO_PATH};
  if (!probe) all.insert(all.end(), {"--no-history", "--interval", "50"});
  all.insert(all.end(), args.begin(), args.end());
  return run_program(KAR_BENCH_PATH, quick_timeout(all), kRunTimeoutS);
}

TEST_F(BenchOnPty, ThePlugInsOwnLinesAreMarkedWithTheUnitsAddressOrLeftOut) {
  ASSERT_FALSE(start_unit({"--pace", "--address", "7"}).empty());
  std::ofstream(path("settings.json")) << R"({"appSetting": {"b_mode": "2"}})";
  const std::string settings = path("settings.json");
  for (const std::vector<std::string>& view :
       {std::vector<std::string>{}, {"--brief"}, {"--table"}, {"-v"}, {"--brief", "-v"}}) {
    std::string name;
    for (const std::string& word : view) name += word + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"--address", "7", "--rounds", "2", "--settings", settings};
    args.insert(args.end(), view.begin(), view.end());
    const Finished run = run_text(pty_, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const bool verbose = name.find("-v") != std::string::npos;
    std::size_t marked = 0;
    for (const std::string& line : lines_of(run.out)) {
      EXPECT_EQ(line.rfind("rvSize", 0), std::string::npos) << "unmarked: " << line;
      EXPECT_EQ(line.rfind("InitSetting", 0), std::string::npos) << "unmarked: " << line;
      marked += line == "address 7  plug-in: rvSize is 0" ||
                line == "address 7  plug-in: InitSetting 1 b_mode_:2";
    }
    EXPECT_EQ(marked, verbose ? 3u : 0u) << run.out;  // the settings line and one per round
  }

  const BenchRun json = bench({"--address", "7", "--rounds", "1", "--settings", settings});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  std::vector<std::string> texts;
  for (const Json::Value& line : json.events("plugin_output")) {
    EXPECT_EQ(line["address"].asInt(), 7) << line;
    texts.push_back(line["text"].asString());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"InitSetting 1 b_mode_:2", "rvSize is 0"}));
  EXPECT_EQ(json.err.find("rvSize"), std::string::npos) << "nothing of it on stderr";

  // probe judges the replies by the plug-in, which writes its line at the last one.
  const Finished probe = run_text(pty_, {"--address", "7", "probe"}, true);
  EXPECT_EQ(probe.exit_status, 0) << probe.err;
  EXPECT_EQ(probe.out.find("rvSize"), std::string::npos) << probe.out;
  const Finished shown = run_text(pty_, {"--address", "7", "-v", "probe"}, true);
  EXPECT_NE(shown.out.find("\naddress 7  plug-in: rvSize is 0\n"), std::string::npos) << shown.out;
}

TEST_F(BenchOnPty, ARoundFitsAScreenAndABriefLineATerminal) {
  Json::Value unit = alarmed_unit();
  Json::Value step(Json::objectValue);
  // The setpoint changes between the first round (after the line settled) and the last.
  step["after_s"] = 1.2;
  step["sys_param"] = unit["sys_param"];
  step["sys_param"][0] = 240;
  unit["steps"].append(step);
  ASSERT_FALSE(start_unit({"--pace", "--scenario", write_json("unit.json", unit)}).empty());

  const Finished run =
      run_text(pty_, {"--fields", kFieldMap, "--rounds", "3", "--interval", "600"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::size_t> starts;  // where each round begins
  const auto lines = lines_of(run.out);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("round ", 0) == 0 && lines[i].find("alarm") == std::string::npos)
      starts.push_back(i);
  ASSERT_EQ(starts.size(), 3u) << run.out;
  starts.push_back(lines.size() - 1);  // the summary
  for (std::size_t r = 0; r + 1 < starts.size(); ++r)
    EXPECT_LE(starts[r + 1] - starts[r], 25u) << "round " << r + 1 << ":\n" << run.out;
  EXPECT_NE(run.out.find("  alarms set: 3 of 66 reported\n    KAR_0 高压1报警"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(": temperature setpoint 30.0 °C -> 24.0 °C"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("offset  field"), std::string::npos) << "the table only on request";

  const Finished table = run_text(pty_, {"--rounds", "1", "--table"});
  EXPECT_NE(table.out.find("offset  field"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("analog[14]"), std::string::npos) << table.out;
}

TEST_F(BenchOnPty, ABriefLineFitsATerminalWhateverIsSet) {
  Json::Value unit = distinctive_scenario();
  for (int i = 0; i < 10; ++i) unit["alarm_bits"][i] = 0xFF;  // every alarm set
  ASSERT_FALSE(start_unit({"--pace", "--address", "1,255", "--scenario",
                           write_json("unit.json", unit)})
                   .empty());
  const Finished run = run_text(pty_, {"--fields", kFieldMap, "--brief", "--rounds", "1",
                                       "--address", "1,255", "--reply-timeout", "300"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::size_t rounds = 0;
  for (const std::string& line : lines_of(run.out)) {
    if (line.find("  alarms: ") == std::string::npos) continue;
    ++rounds;
    EXPECT_LE(columns_of(line), 120u) << line;
    EXPECT_NE(line.find("return -20.0 °C  RH "), std::string::npos) << line;
    EXPECT_NE(line.find("  set 30.0 °C"), std::string::npos) << line;
    EXPECT_NE(line.find(" +"), std::string::npos) << "the keys that do not fit counted: " << line;
  }
  EXPECT_EQ(rounds, 2u) << run.out;
}

TEST_F(BenchOnPty, TheSummaryCountsOutagesAndTheirTime) {
  const std::string link = path("adapter");
  ASSERT_FALSE(start_unit({"--pace", "--link", link}).empty());
  BenchRun run;
  std::thread runner([&] {
    run = bench_alone({"--json", "--port", link, "--plugin", KAR_SO_PATH, "--no-history",
                       "--rounds", "12", "--interval", "100", "--reply-timeout", "300"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  unit_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_FALSE(start_unit({"--pace", "--link", link}).empty());
  runner.join();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto line = run.events("line_summary");
  ASSERT_EQ(line.size(), 1u) << run.err;
  EXPECT_EQ(line[0]["outages"].asInt(), 1) << line[0];
  EXPECT_GE(line[0]["outage_ms"].asInt(), 1000) << line[0];
  EXPECT_FALSE(line[0]["stopped_in_outage"].asBool());
}

// Stopped by the user while the port is gone: it says so, and ends with the port's status, not
// with the verdict on the unit that published nothing.
TEST_F(BenchOnPty, StoppedDuringAnOutageItSaysSoAndEndsWithThePortsStatus) {
  const std::string link = path("adapter");
  ASSERT_FALSE(start_unit({"--pace", "--link", link}).empty());
  Background bench(KAR_BENCH_PATH, {"--json", "--port", link, "--plugin", KAR_SO_PATH,
                                    "--no-history", "--address", "1,2", "--interval", "100",
                                    "--reply-timeout", "200"});
  std::vector<Json::Value> lines;
  ASSERT_TRUE(read_until(bench, lines, "record", "")) << "unit 1 publishes";
  unit_.reset();
  ASSERT_TRUE(read_until(bench, lines, "note", "lost; opening it again"));
  EXPECT_EQ(bench.stop(SIGINT), 5) << "stopped while the port was lost";
  for (std::string got = bench.read_line(5); !got.empty(); got = bench.read_line(5))
    lines.push_back(parse_line(got));
  std::string notes;
  Json::Value summary;
  for (const Json::Value& line : lines) {
    if (line["event"] == "note") notes += line["text"].asString() + "\n";
    if (line["event"] == "line_summary") summary = line;
  }
  EXPECT_NE(notes.find("stopped while port " + link + " was lost"), std::string::npos) << notes;
  EXPECT_TRUE(summary["stopped_in_outage"].asBool()) << summary;
  ASSERT_EQ(summary["silent"].size(), 1u) << summary;
  EXPECT_EQ(summary["silent"][0].asInt(), 2);
}

TEST_F(BenchOnPty, DecodeSaysWhichAlarmsAreSetNotWhatAHostWasTold) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", alarmed_unit())}).empty());
  const std::string history = path("history.bin");
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  const Finished run = run_program(KAR_BENCH_PATH, {"decode", history}, kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("  3 alarms set\n    KAR_0 "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(" reported"), std::string::npos) << run.out;
}

}  // namespace
