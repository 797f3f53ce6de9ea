// The mishaps of an ordinary visit, on a paced line: a command stopped while the unit's reply
// is on its way and the next one run at once, an adapter pulled during a poll, a scan or a
// probe, a control in flight when the unit goes.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/bench_fixture.h"

namespace {

const char kBeforeFirst[] =
    "a reply came before the first request and was dropped: a late reply to a command stopped "
    "before this one?";

// Whether the kar-sim --log file holds a request of cid2.
bool logged(const std::string& log, int cid2) {
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("\"cid2\":" + std::to_string(cid2) + ",") != std::string::npos;
}

std::string notes_of(const BenchRun& run) {
  std::string notes;
  for (const Json::Value& note : run.events("note")) notes += note["text"].asString() + "\n";
  return notes;
}

// The JSON lines of a run in the background, read until it ends.
std::vector<Json::Value> rest_of(Background& run) {
  std::vector<Json::Value> lines;
  for (std::string line; !(line = run.read_line(2)).empty();) lines.push_back(parse_line(line));
  return lines;
}

// A poll stopped while the unit's 0x85 reply is still 500 ms away, then the next command at
// once, with the reply time-out a user has by default: the reply is heard while the line
// settles, dropped and named; the command gets the answers to its own requests.
TEST_F(BenchOnPty, ACommandRunAtOnceAfterAStoppedOneIsNotMisledByItsLateReply) {
  const std::vector<std::string> kNext[] = {
      {"--address", "1", "probe", "--reply-timeout", "1000"},
      {"--no-history", "--rounds", "1", "--reply-timeout", "1000"},
  };
  int run = 0;
  for (const std::vector<std::string>& next : kNext) {
    SCOPED_TRACE(next[2]);
    const std::string log = path("requests-" + std::to_string(++run) + ".jsonl");
    ASSERT_FALSE(start_unit({"--pace", "--fault", "late", "--late-ms", "800", "--fault-cid2",
                             "85", "--log", log})
                     .empty());
    {
      Background stopped(KAR_BENCH_PATH, {"--json", "--port", pty_, "--plugin", KAR_SO_PATH,
                                          "--no-history", "--reply-timeout", "1000"});
      ASSERT_TRUE(wait_for([&] { return logged(log, 0x85); }, 30));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(stopped.stop(SIGINT), 0);
    }
    const BenchRun after = bench_on_line(next);
    EXPECT_EQ(after.exit_status, 0) << after.err;
    EXPECT_NE(notes_of(after).find(kBeforeFirst), std::string::npos) << notes_of(after);
    if (next[2] == "probe") {
      const auto verdict = after.events("verdict");
      ASSERT_EQ(verdict.size(), 1u);
      EXPECT_TRUE(verdict[0]["good"].asBool()) << verdict[0];
      for (const Json::Value& probed : after.events("probe"))
        EXPECT_TRUE(probed["good"].asBool()) << probed;
    } else {
      EXPECT_EQ(after.events("record").size(), 1u) << after.err;
      EXPECT_TRUE(after.events("lost").empty()) << after.events("lost")[0];
    }
  }
}

// The adapter pulled during a poll of --rounds: while the port is gone, a note every few
// seconds says for how long, what is tried and that Ctrl-C stops; a stop then ends with the
// port's status.
TEST_F(BenchOnPty, WhileThePortIsLostNotesSaySoAndAStopEndsFive) {
  const std::string link = path("adapter");
  ASSERT_FALSE(start_unit({"--pace", "--link", link}).empty());
  Background poll(KAR_BENCH_PATH, {"--json", "--port", link, "--plugin", KAR_SO_PATH,
                                   "--no-history", "--rounds", "20", "--interval", "100",
                                   "--reply-timeout", "300"});
  std::vector<Json::Value> lines;
  ASSERT_TRUE(read_until(poll, lines, "record", ""));
  unit_.reset();
  ASSERT_TRUE(read_until(poll, lines, "note", "lost; opening it again"));
  ASSERT_TRUE(read_until(poll, lines, "note", "Ctrl-C stops"));
  const std::string still = lines.back()["text"].asString();
  EXPECT_EQ(still.rfind("port " + link + " lost for ", 0), 0u) << still;
  EXPECT_NE(still.find("trying to open it again every "), std::string::npos) << still;
  EXPECT_EQ(poll.stop(SIGINT), 5);
  const std::vector<Json::Value> rest = rest_of(poll);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back()["event"], "summary") << rest.back();
}

// A scan and a probe whose line fails end with their summaries, then the port's status.
TEST_F(BenchOnPty, AScanOrAProbeWhoseLineFailsEndsWithItsSummary) {
  const std::string link = path("adapter");
  {
    // Each silent address takes its --scan-timeout: the unit goes while the scan is under way.
    ASSERT_FALSE(start_unit({"--pace", "--link", link}).empty());
    Background scan(KAR_BENCH_PATH, {"--json", "--port", link, "scan", "1-40", "--scan-timeout",
                                     "200"});
    ASSERT_FALSE(scan.read_line(15).empty()) << "address 1 answers";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    unit_.reset();
    const std::vector<Json::Value> rest = rest_of(scan);
    EXPECT_EQ(scan.stop(), 5);
    ASSERT_FALSE(rest.empty());
    const Json::Value& end = rest.back();
    EXPECT_EQ(end["event"], "scan") << end;
    EXPECT_TRUE(end["port_failed"].asBool()) << end;
    EXPECT_EQ(end["of"].asInt(), 40) << end;
    EXPECT_GE(end["tried"].asInt(), 1) << end;
    EXPECT_LT(end["tried"].asInt(), 40) << end;
    EXPECT_EQ(end["stopped_at"].asInt(), end["tried"].asInt() + 1) << end;
    EXPECT_EQ(end["answered"].asInt(), 1) << end;
  }
  {
    // The unit does not answer 0x47: the probe listens three reply time-outs for it.
    const std::string log = path("requests.jsonl");
    ASSERT_FALSE(start_unit({"--pace", "--link", link, "--fault", "no-reply", "--fault-cid2",
                             "47", "--log", log})
                     .empty());
    Background probe(KAR_BENCH_PATH, {"--json", "--port", link, "--plugin", KAR_SO_PATH,
                                      "probe", "--reply-timeout", "400"});
    ASSERT_TRUE(wait_for([&] { return logged(log, 0x47); }, 30));
    unit_.reset();
    const std::vector<Json::Value> rest = rest_of(probe);
    EXPECT_EQ(probe.stop(), 5);
    ASSERT_FALSE(rest.empty());
    const Json::Value& verdict = rest.back();
    EXPECT_EQ(verdict["event"], "verdict") << verdict;
    EXPECT_TRUE(verdict["port_failed"].asBool()) << verdict;
    EXPECT_FALSE(verdict["good"].asBool()) << verdict;
    EXPECT_EQ(verdict["text"].asString().rfind("the port failed after 2 requests", 0), 0u)
        << verdict;
  }
}

// A setpoint sent, its reply 2 s away, and the unit gone: whether it took it is unknown, and
// the run ends with the port's status.
TEST_F(BenchOnPty, ASetpointInFlightWhenTheUnitGoesIsUnknown) {
  const std::string link = path("adapter");
  const std::string log = path("requests.jsonl");
  ASSERT_FALSE(start_unit({"--pace", "--link", link, "--fault", "late", "--late-ms", "2000",
                           "--fault-cid2", "49", "--log", log})
                   .empty());
  Background control(KAR_BENCH_PATH, {"--json", "--port", link, "--plugin", KAR_SO_PATH,
                                      "--no-history", "--reply-timeout", "3000", "temp", "26"});
  ASSERT_TRUE(wait_for([&] { return logged(log, 0x49); }, 30));
  unit_.reset();
  const std::vector<Json::Value> rest = rest_of(control);
  EXPECT_EQ(control.stop(), 5);
  Json::Value shown, summary;
  for (const Json::Value& line : rest) {
    if (line["event"] == "control") shown = line;
    if (line["event"] == "summary") summary = line;
  }
  EXPECT_EQ(shown["text"].asString(), "unknown: the unit may have taken it; poll to see")
      << shown;
  EXPECT_TRUE(shown["unknown"].asBool()) << shown;
  EXPECT_EQ(summary["controls_unknown"].asInt(), 1) << summary;
  EXPECT_EQ(summary["controls_not_done"].asInt(), 0) << summary;
}

}  // namespace
