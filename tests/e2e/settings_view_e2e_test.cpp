// kar-bench settings FILE: a settings document shown as the plug-in reads it, so that a
// technician checks it on the bench; and a field map given as settings is refused, not taken.
#include <fstream>
#include <iterator>

#include "tests/e2e/bench_fixture.h"

namespace {

struct SettingsCase {
  const char* what;
  const char* document;
  int exit_status;
  std::vector<std::string> shown;  // parts of stdout (of stderr when exit_status is not 0)
};

TEST_F(BenchOnPty, TheSettingsCommandShowsWhatThePlugInReads) {
  const SettingsCase cases[] = {
      {"mode 1 with thresholds", R"({"appSetting": {"b_mode": "1"},
          "thresholdSetting": {"KAR_0": {"SignalName": "high pressure 1", "NMAlarmID": "1"}}})",
       0,
       {"reporting mode (appSetting.b_mode): 1\n", "thresholdSetting is not read: only mode 3",
        "signals: none read"}},
      {"mode 3", R"({"appSetting": {"b_mode": "3"},
          "thresholdSetting": {"KAR_0": {"SignalName": "high pressure 1", "NMAlarmID": "0406001001",
                                         "ID": "1", "SignalNumber": "1"},
                               "KAR_O": {"ID": "2"}}})",
       0,
       {"reporting mode (appSetting.b_mode): 3, the mode that reads thresholdSetting",
        "KAR_0            alarm ids 0406001001;1;1;        name \"high pressure 1\"\n",
        "KAR_O            alarm ids ;2;;                   name (none)  -- not a key of the "
        "plug-in's alarms"}},
      // The mode is read as the plug-in reads it, by the rule of atoi: 2.5 is mode 2.
      {"mode 2.5", R"({"appSetting": {"b_mode": 2.5}})", 0,
       {"reporting mode (appSetting.b_mode): 2\n"}},
      {"no mode", "{}", 0, {"reporting mode (appSetting.b_mode): 1\n"}},
      {"a field map", R"({"analog[0]": {"name": "return air temperature"}})", 4,
       {"is a field map (it names record elements), not a settings document; a field map goes "
        "with --fields"}},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("settings.json");
    std::ofstream(file, std::ios::trunc) << c.document;
    const Finished run =
        run_program(KAR_BENCH_PATH, {"settings", file, "--plugin", KAR_SO_PATH}, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    for (const std::string& part : c.shown)
      EXPECT_NE((c.exit_status == 0 ? run.out : run.err).find(part), std::string::npos)
          << run.out << run.err;
    EXPECT_EQ(run.out.find("here "), std::string::npos) << "the plug-in's own lines came through";
  }
}

TEST_F(BenchOnPty, AFieldMapGivenAsSettingsIsRefusedBeforeAnythingGoesOut) {
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--log", log}).empty());
  Json::Value map(Json::objectValue);
  map["analog[0]"]["name"] = "return air temperature";
  const BenchRun run = bench({"--settings", write_json("fields.json", map), "--rounds", "1"});
  EXPECT_EQ(run.exit_status, 4) << run.err;
  EXPECT_NE(run.err.find("is a field map"), std::string::npos) << run.err;
  std::ifstream in(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "") << "a request went out";
}

}  // namespace
