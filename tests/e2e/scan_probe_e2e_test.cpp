// scan and probe on a paced line, as a technician meets them: units that take their time to
// answer, answers that are not the awaited reply, and a run stopped by a signal.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/keeping_unit.h"

namespace {

using std::chrono::steady_clock;

// The 0x42 reply of the simulator: 18 characters of frame and 30 INFO bytes.
constexpr double kFirstReplyChars = 18 + 60;

// kar-bench with a --json run against the unit, without the fixture's --interval.
std::vector<std::string> line_args(const std::string& pty, std::vector<std::string> args) {
  args.insert(args.begin(), {"--json", "--port", pty, "--plugin", KAR_SO_PATH});
  return args;
}

struct Turnaround {
  int baud;
  int late_ms;       // the unit's turnaround
  int scan_timeout;  // 0: the default
  bool found;        // else found late, at its own address
};

TEST_F(BenchOnPty, AScanFindsAUnitWhoseReplyBeginsWithinTheTimeOutAtAnySpeed) {
  const Turnaround kCases[] = {
      {9600, 25, 0, true},   {9600, 50, 0, true},  {9600, 200, 0, true}, {1200, 200, 0, true},
      {115200, 200, 0, true}, {9600, 400, 0, false}, {9600, 400, 500, true},
  };
  for (const Turnaround& c : kCases) {
    SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.late_ms) + " ms");
    ASSERT_FALSE(start_unit({"--pace", "--baud", std::to_string(c.baud), "--fault", "late",
                             "--late-ms", std::to_string(c.late_ms)})
                     .empty());
    std::vector<std::string> args = {"--baud", std::to_string(c.baud), "scan", "1-1"};
    if (c.scan_timeout > 0) args.insert(args.end(), {"--scan-timeout", std::to_string(c.scan_timeout)});

    const BenchRun run = bench_alone(line_args(pty_, args));

    EXPECT_EQ(run.exit_status, c.found ? 0 : 7) << run.err;
    const auto units = run.events("unit");
    ASSERT_EQ(units.size(), 1u) << run.err;
    ASSERT_EQ(run.events("scan").size(), 1u);
    const Json::Value scan = run.events("scan")[0];
    const Json::Value& unit = units[0];
    EXPECT_EQ(unit["address"].asInt(), 1) << unit;
    if (!c.found) {
      // Not counted as answered, and the time-out that would find it named.
      EXPECT_TRUE(unit["late"].asBool()) << unit;
      EXPECT_FALSE(unit["good"].asBool()) << unit;
      EXPECT_GE(unit["first_ms"].asInt(), c.late_ms) << unit;
      EXPECT_EQ(scan["answered"].asInt(), 0) << scan;
      EXPECT_EQ(scan["late"].asInt(), 1) << scan;
      EXPECT_GT(scan["suggested_scan_timeout_ms"].asInt(), unit["first_ms"].asInt()) << scan;
      continue;
    }
    EXPECT_TRUE(unit["good"].asBool()) << unit;
    // Timed from the request's end on the line: the unit's turnaround, then the reply's own
    // time on the line, read to its end.
    EXPECT_GE(unit["first_ms"].asInt(), c.late_ms) << unit;
    const double reply_ms = kFirstReplyChars * 10 * 1000 / c.baud;
    EXPECT_GE(unit["latency_ms"].asInt() - unit["first_ms"].asInt(), 0.8 * reply_ms - 5) << unit;
    EXPECT_EQ(scan["latency_worst_ms"], unit["latency_ms"]) << scan;
    EXPECT_EQ(scan["latency_median_ms"], unit["latency_ms"]) << scan;
  }
}

TEST_F(BenchOnPty, AScanOfUnitsSlowerThanItsTimeOutNamesEachAtItsOwnAddress) {
  ASSERT_FALSE(start_unit({"--pace", "--address", "1,2,3", "--fault", "late", "--late-ms", "300"})
                   .empty());
  const BenchRun run = bench_alone(line_args(pty_, {"scan", "1-5", "--scan-timeout", "250"}));

  EXPECT_EQ(run.exit_status, 7) << run.err;
  std::vector<int> addresses;
  for (const Json::Value& unit : run.events("unit")) {
    addresses.push_back(unit["address"].asInt());
    EXPECT_TRUE(unit["late"].asBool()) << unit;
    EXPECT_EQ(unit["heard"].asString().find("a reply from address"), std::string::npos) << unit;
  }
  EXPECT_EQ(addresses, (std::vector<int>{1, 2, 3})) << run.err;
  ASSERT_EQ(run.events("scan").size(), 1u);
  const Json::Value scan = run.events("scan")[0];
  EXPECT_EQ(scan["answered"].asInt(), 0) << scan;
  EXPECT_EQ(scan["late"].asInt(), 3) << scan;
  EXPECT_GT(scan["suggested_scan_timeout_ms"].asInt(), 300) << scan;
}

struct WrongAnswer {
  const char* fault;  // kar-sim's
  const char* heard;  // what kar-bench says came back
  const char* note;   // the -v dump's note on the frame
};
constexpr WrongAnswer kWrongAnswers[] = {
    {"other-cid1", "a device of another type at address 1, CID1 0x61", "another CID1"},
    {"other-address", "a reply from address 2, not 1", "another address"},
    {"corrupt", "a frame with a bad CHKSUM", "bad CHKSUM"},
};

// The lines of a -v dump that show a received frame with its time and note.
bool dumped(const std::string& text, const std::string& note) {
  const std::regex frame("(^|\n) *\\d+\\.\\d{3} <- ~[0-9A-F]+  \\[" + note + "\\]");
  return std::regex_search(text, frame);
}

TEST_F(BenchOnPty, AScanSaysWhatCameBackWhenItIsNotTheReply) {
  for (const WrongAnswer& c : kWrongAnswers) {
    SCOPED_TRACE(c.fault);
    ASSERT_FALSE(start_unit({"--pace", "--fault", c.fault}).empty());

    const BenchRun run = bench_alone(line_args(pty_, {"scan", "1-1", "-v"}));

    EXPECT_EQ(run.exit_status, 0) << "an address that answered anything answered\n" << run.err;
    const auto units = run.events("unit");
    ASSERT_EQ(units.size(), 1u) << run.err;
    EXPECT_FALSE(units[0]["good"].asBool());
    EXPECT_EQ(units[0]["heard"].asString(), c.heard);
    EXPECT_EQ(run.events("scan")[0]["answered"].asInt(), 1);
    EXPECT_TRUE(dumped(run.err, c.note)) << run.err;
  }
}

TEST_F(BenchOnPty, AProbeSaysWhatCameBackWhenItIsNotTheReply) {
  for (const WrongAnswer& c : kWrongAnswers) {
    SCOPED_TRACE(c.fault);
    ASSERT_FALSE(start_unit({"--pace", "--fault", c.fault}).empty());

    const BenchRun run = bench_alone(line_args(pty_, {"probe", "--reply-timeout", "100"}));

    EXPECT_EQ(run.exit_status, 1) << run.err;
    const auto probes = run.events("probe");
    ASSERT_EQ(probes.size(), 5u) << run.err;
    for (const Json::Value& probe : probes) EXPECT_EQ(probe["verdict"].asString(), c.heard);
    ASSERT_EQ(run.events("verdict").size(), 1u);
    EXPECT_NE(run.events("verdict")[0]["text"].asString().find(c.heard), std::string::npos);
  }
}

TEST_F(BenchOnPty, AProbeOfASilentAddressAsksItOnce) {
  ASSERT_FALSE(start_unit({"--pace"}).empty());
  const BenchRun run =
      bench_alone(line_args(pty_, {"--address", "9", "probe", "--reply-timeout", "100"}));
  EXPECT_EQ(run.exit_status, 1) << run.err;
  const auto probes = run.events("probe");
  ASSERT_EQ(probes.size(), 1u) << run.err;
  // the probe listens three reply time-outs, and says so beside the line's own
  EXPECT_EQ(probes[0]["verdict"].asString(),
            "no reply within 300 ms (3 reply time-outs of 100 ms)");
  ASSERT_EQ(run.events("verdict").size(), 1u);
  EXPECT_EQ(run.events("verdict")[0]["text"].asString(),
            "address 9 is silent: 0x42: no reply within 300 ms (3 reply time-outs of 100 ms); the "
            "other requests were not sent");
}

TEST_F(BenchOnPty, AProbeWritesBackOnlyPlausibleSetpoints) {
  Json::Value scenario = distinctive_scenario();
  scenario["sys_param"][0] = 0xC911;  // -1406.3 °C
  scenario["sys_param"][1] = 450;     // 45.0 %
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--pace", "--scenario", write_json("unit.json", scenario), "--log",
                           log}).empty());
  const BenchRun run = bench_alone(line_args(pty_, {"probe", "--with-control"}));
  EXPECT_EQ(run.exit_status, 0) << run.err;  // a write-back skipped is no fault of the unit's
  std::map<int, Json::Value> controls;
  for (const Json::Value& probe : run.events("probe"))
    if (probe.isMember("control_code")) controls[probe["control_code"].asInt()] = probe;
  ASSERT_EQ(controls.size(), 2u) << run.err;
  EXPECT_TRUE(controls[106]["good"].asBool());
  EXPECT_EQ(controls[106]["verdict"].asString().rfind(
                "not checked: the unit's own setpoint is outside the plausible range (it reports "
                "-1406.3 °C; 5 to 40 °C)", 0), 0u) << controls[106];
  EXPECT_EQ(controls[110]["verdict"].asString(), "acknowledged, not checked (wrote back 45.0 %)");
  std::vector<std::string> sent;  // the setpoint requests the unit received
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const Json::Value entry = parse_line(line);
    if (entry.isObject() && entry["cid2"].asInt() == 0x49) sent.push_back(entry["info"].asString());
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"8101C2"}));
}

// A unit with high pressure 1, smoke and fire standing, a setpoint of -1406.3 °C beside one of
// 45.0 %.
Json::Value troubled_unit() {
  Json::Value unit = distinctive_scenario();
  for (int i = 0; i < 10; ++i) unit["alarm_bits"][i] = 0;
  unit["alarm_bits"][1] = 2;
  unit["alarm_bits"][4] = 6;
  unit["sys_param"][0] = 0xC911;
  unit["sys_param"][1] = 450;
  return unit;
}

TEST_F(BenchOnPty, AProbeSaysBesideItsVerdictWhatTheUnitAndTheLineSay) {
  ASSERT_FALSE(start_unit({"--pace", "--scenario", write_json("unit.json", troubled_unit())})
                   .empty());
  const KeepingUnit noisy(pty_, "\x01noise\n");
  ASSERT_FALSE(noisy.path().empty());
  const BenchRun run = bench_alone(line_args(noisy.path(), {"probe"}));
  ASSERT_EQ(run.events("verdict").size(), 1u) << run.err;
  const Json::Value verdict = run.events("verdict")[0];
  EXPECT_TRUE(verdict["good"].asBool()) << verdict;  // the line's verdict stays the line's
  const Json::Value state = verdict["unit_state"];
  EXPECT_EQ(state["alarms_standing"].asInt(), 3) << state;
  EXPECT_EQ(state["most_severe"].asString(), "KAR_18") << state;
  EXPECT_EQ(state["implausible"],
            parse_line(R"x(["temperature setpoint -1406.3 °C (plausible 5 to 40 °C)"])x"))
      << state;
  EXPECT_EQ(state["line_extras"], parse_line(R"(["7 bytes that are no frame"])")) << state;
  EXPECT_EQ(state["text"].asString(),
            "3 alarms standing, the most severe KAR_18 火警传感器报警 (fire sensor); setpoints "
            "outside the plausible range: temperature setpoint -1406.3 °C (plausible 5 to 40 °C); "
            "the line also carried 7 bytes that are no frame");
}

// The unit's state is that of the run's end, on a line of its own below the line's verdict;
// the probe's, from the start, is labelled so.
TEST_F(BenchOnPty, AReportGivesTheUnitsStateAtTheEndBesideTheLinesVerdictAtItsTopAndOnTheTerminal) {
  if (run_program("/usr/bin/python3", {"-c", "import jinja2, matplotlib"}, kRunTimeoutS)
          .exit_status != 0)
    GTEST_SKIP() << "the report needs python3-jinja2 and python3-matplotlib";
  ASSERT_FALSE(start_unit({"--pace", "--scenario", write_json("unit.json", troubled_unit())})
                   .empty());
  const KeepingUnit noisy(pty_, "\x01noise\n");
  ASSERT_FALSE(noisy.path().empty());
  const std::string page = path("site.html");
  const Finished run = run_program(
      KAR_BENCH_PATH, {"--port", noisy.path(), "--plugin", KAR_SO_PATH, "--history",
                       path("history.bin"), "--interval", "0", "report", "-o", page, "--rounds",
                       "1"},
      kRunTimeoutS);
  const std::string line = "Unit at address 1, the line: ";
  const std::string at_end =
      "3 alarms standing at the end, the gravest first: KAR_18 火警传感器报警 (fire sensor), "
      "KAR_17 ";
  const std::string at_start =
      "(at the start, by the probe: 3 alarms standing, the most severe KAR_18 ";
  const std::string noise = "the line also carried 7 bytes that are no frame";
  const std::size_t written = run.out.find("report written to " + page + "\n");
  ASSERT_NE(written, std::string::npos) << run.out << run.err;
  const std::string terminal = run.out.substr(written);
  EXPECT_NE(terminal.find("\n" + line), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\nUnit at address 1, the unit: " + at_end), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(at_start), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(noise), std::string::npos) << terminal;
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string top = html.substr(0, html.find("<section class=\"unit\">"));
  EXPECT_NE(top.find("The unit: <span class=\"danger\">" + at_end), std::string::npos) << top;
  EXPECT_NE(top.find(at_start), std::string::npos) << top;
  EXPECT_NE(top.find(noise), std::string::npos) << top;
}

TEST_F(BenchOnPty, ProbeAndPollEndWithTheRepliesLatency) {
  const std::pair<std::vector<std::string>, const char*> kRuns[] = {
      {{"probe"}, "verdict"}, {{"--rounds", "2", "--no-history"}, "summary"}};
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.second);
    ASSERT_FALSE(start_unit({"--pace", "--fault", "late", "--late-ms", "30"}).empty());
    const BenchRun run = bench_alone(line_args(pty_, r.first));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    ASSERT_EQ(run.events(r.second).size(), 1u);
    const Json::Value last = run.events(r.second)[0];
    // The unit's 30 ms, and the replies' own time on the line: 11 to 30 INFO bytes.
    EXPECT_GE(last["latency_median_ms"].asInt(), 30 + 40) << last;
    EXPECT_GE(last["latency_worst_ms"].asInt(), 30 + 75) << last;
    EXPECT_LT(last["latency_worst_ms"].asInt(), 1000) << last;
  }
}

// A line on which something answers every request with bytes that are no frame.
class NoisyLine {
 public:
  NoisyLine() {
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    path_ = name;
    answering_ = std::thread([this] {
      char request[256];
      while (!stop_) {
        if (read(master_, request, sizeof request) > 0 && write(master_, "\x01noise\n", 7) < 0)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~NoisyLine() {
    stop_ = true;
    if (answering_.joinable()) answering_.join();
    close(master_);
    close(slave_);
  }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread answering_;
};

TEST_F(BenchOnPty, AScanNamesBytesThatAreNoFrame) {
  NoisyLine line;
  ASSERT_FALSE(line.path().empty());
  const BenchRun run = bench_alone(line_args(line.path(), {"scan", "1-1", "-v"}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto units = run.events("unit");
  ASSERT_EQ(units.size(), 1u) << run.err;
  EXPECT_EQ(units[0]["heard"].asString(), "7 bytes that are no frame");
  EXPECT_TRUE(std::regex_search(run.err, std::regex(R"(\d+\.\d{3} <- \\x01noise\\x0A  \[bytes that are no frame\])")))
      << run.err;
}

TEST_F(BenchOnPty, AScanWithAddressesTriesThoseAndNoOthers) {
  ASSERT_FALSE(start_unit({"--address", "0,17,200"}).empty());
  const BenchRun run = bench_alone(line_args(pty_, {"--address", "17,5,200", "scan"}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Each address of the list is listed with what it did, the silent one too.
  std::vector<std::pair<int, bool>> listed;
  for (const Json::Value& unit : run.events("unit")) {
    listed.emplace_back(unit["address"].asInt(), unit["good"].asBool());
    if (!unit["good"].asBool()) {
      EXPECT_EQ(unit["heard"].asString(), "no reply within 250 ms") << unit;
    }
  }
  EXPECT_EQ(listed, (std::vector<std::pair<int, bool>>{{17, true}, {5, false}, {200, true}}));
  EXPECT_EQ(run.events("scan")[0]["tried"].asInt(), 3);
  EXPECT_EQ(run.events("scan")[0]["answered"].asInt(), 2);
}

// The lock files in folder.
int lock_files(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().rfind("LCK..", 0) == 0 ? 1 : 0;
  return count;
}

struct Stopped {
  const char* what;
  std::vector<std::string> sim;    // the unit's options
  std::vector<std::string> bench;  // kar-bench's, after --json --port
  int signal;
  int exit_status;
  const char* last_event;  // the event that closes the run
};

TEST_F(BenchOnPty, EveryCommandOnTheLineStopsSoonOnASignalAndGivesThePortBack) {
  const Stopped kCases[] = {
      {"probe listening", {"--pace"}, {"--address", "9", "probe", "--reply-timeout", "3000"},
       SIGINT, 9, "verdict"},
      {"probe", {"--pace", "--fault", "late", "--late-ms", "2000"},
       {"probe", "--reply-timeout", "3000"}, SIGTERM, 9, "verdict"},
      {"scan", {"--pace"}, {"scan", "--scan-timeout", "1000"}, SIGTERM, 9, "scan"},
      {"poll until stopped", {"--pace", "--fault", "late", "--late-ms", "2000"},
       {"--no-history", "--reply-timeout", "3000"}, SIGINT, 0, "summary"},
      {"poll of --rounds", {"--pace", "--fault", "late", "--late-ms", "2000"},
       {"--no-history", "--reply-timeout", "3000", "--rounds", "5"}, SIGTERM, 9, "summary"},
  };
  for (const Stopped& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(start_unit(c.sim).empty());
    Background bench_run(KAR_BENCH_PATH, line_args(pty_, c.bench));
    // Once the port is held, the command is under way; a moment later it waits on the line.
    ASSERT_TRUE(wait_for([&] { return lock_files(dir_) == 1; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = steady_clock::now();
    const int status = bench_run.stop(c.signal);
    EXPECT_LT(steady_clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(status, c.exit_status);
    EXPECT_EQ(lock_files(dir_), 0) << "the port is given back";
    Json::Value last;
    for (std::string line; !(line = bench_run.read_line(1)).empty();) last = parse_line(line);
    ASSERT_EQ(last["event"].asString(), c.last_event) << last;
    if (last["event"] == "summary") {  // the round on the line was cut, not lost
      EXPECT_EQ(last["interrupted"].asInt(), 1) << last;
      EXPECT_TRUE(last["lost"].empty()) << last;
      EXPECT_TRUE(last["stopped"].asBool()) << last;
    } else {
      EXPECT_TRUE(last["interrupted"].asBool()) << last;
    }
  }
}

// A stop while the line settles comes before the request went out; one while its reply is
// awaited leaves it unknown whether the unit took it. Either ends as a stop does.
TEST_F(BenchOnPty, AControlStoppedBeforeItWentOutOrWhileItsReplyIsAwaitedSaysWhich) {
  struct Case {
    int stop_after_ms;  // after the port is held; the line settles for 2 s
    const char* text;
    bool unknown;
  } const cases[] = {
      {300, "stopped before the request went out", false},
      {3000, "unknown: the unit may have taken it; poll to see", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(start_unit({"--pace", "--fault", "no-reply", "--fault-cid2", "0x49"}).empty());
    Background bench_run(KAR_BENCH_PATH, line_args(pty_, {"--no-history", "--reply-timeout",
                                                          "2000", "temp", "25"}));
    ASSERT_TRUE(wait_for([&] { return lock_files(dir_) == 1; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.stop_after_ms));
    EXPECT_EQ(bench_run.stop(SIGINT), 9);
    Json::Value control, summary;
    for (std::string line; !(line = bench_run.read_line(1)).empty();) {
      const Json::Value event = parse_line(line);
      if (event["event"] == "control") control = event;
      if (event["event"] == "summary") summary = event;
    }
    EXPECT_EQ(control["text"].asString(), c.text) << control;
    EXPECT_TRUE(control["stopped"].asBool()) << control;
    EXPECT_EQ(control["unknown"].asBool(), c.unknown) << control;
    EXPECT_EQ(summary["controls_unknown"].asInt(), c.unknown ? 1 : 0) << summary;
    EXPECT_EQ(summary["controls_not_done"].asInt(), c.unknown ? 0 : 1) << summary;
  }
}

struct Refused {
  const char* what;
  const char* group;  // the port's group; nullptr: as the pty comes
  const char* advice;
};

TEST_F(BenchOnPty, APortTheUserMayNotOpenGivesTheAdviceItsGroupCallsFor) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv, to run kar-bench as a user the port refuses";
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   KAR_BENCH_PATH};
  std::vector<std::string> version = args;
  version.push_back("--version");
  if (run_program("/usr/bin/setpriv", version, kRunTimeoutS).exit_status != 0)
    GTEST_SKIP() << "the user nobody may not run this build's kar-bench";
  const Refused kCases[] = {
      {"given to dialout", "dialout",
       "permission denied. Serial ports are for the members of the group dialout: sudo usermod "
       "-aG dialout $USER, then log in again"},
      // A pty is its owner's alone: joining its group would not help.
      {"another group's", nullptr, "): give it to the group dialout (sudo chgrp dialout "},
  };
  for (const Refused& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(start_unit({}).empty());
    if (c.group != nullptr) {
      const group* given = getgrnam(c.group);
      if (given == nullptr) GTEST_SKIP() << "no group " << c.group;
      ASSERT_EQ(chown(pty_.c_str(), 0, given->gr_gid), 0);
      ASSERT_EQ(chmod(pty_.c_str(), 0660), 0);
    }
    std::vector<std::string> all = args;
    for (const std::string& arg : line_args(pty_, {"scan", "1-1"})) all.push_back(arg);
    const Finished run = run_program("/usr/bin/setpriv", all, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, 5) << run.err;
    EXPECT_NE(run.err.find("port " + pty_ + " does not open: permission denied"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.advice), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(this one belongs"), std::string::npos) << run.err;
  }
}

}  // namespace
