// Line faults as real units commit them, each run through kar-bench and kar.so against a unit
// of the tests' own on a paced line: no record is ever wrong, only the round in which the fault
// came is lost, every lost round says what happened, and a refused control is reported refused.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/misbehaving_unit.h"

namespace {

using K = Misbehaviour;

constexpr int kTimeoutMs = 300;
constexpr int kLateMs = 450;  // a reply that begins after the time-out, within another one

struct LineFault {
  const char* name;
  std::vector<Misbehaviour> faults;
  int rounds;
  std::map<int, std::string> lost;  // round: its cause
  std::string note;                 // a part of a note the run must give; empty: none
  bool control = false;             // a setpoint after round 1, which the unit refuses
};

void PrintTo(const LineFault& c, std::ostream* os) { *os << c.name; }

const LineFault kFaults[] = {
    {"LateOnce", {{K::kLate, 0x42, {2}, kLateMs}}, 3, {{2, "late reply"}}, ""},
    {"LateEveryRound", {{K::kLate, 0x85, {}, kLateMs}}, 3,
     {{1, "late reply"}, {2, "late reply"}, {3, "late reply"}}, ""},
    {"TwiceBackToBackOnce", {{K::kTwice, 0x82, {2}, 0}}, 3, {}, "sent its 0x82 reply twice"},
    {"TwiceEveryReply",
     {{K::kTwice, 0x42, {}, 0}, {K::kTwice, 0x43, {}, 0}, {K::kTwice, 0x47, {}, 0},
      {K::kTwice, 0x82, {}, 0}, {K::kTwice, 0x85, {}, 0}},
     2, {}, "reply twice"},
    {"Twice100msApart", {{K::kTwice, 0x43, {}, 100}}, 2, {}, "sent its 0x43 reply twice"},
    {"ControlAfterALateReply",
     {{K::kLate, 0x85, {1}, kLateMs}, {K::kRefuse, 0x49, {}}}, 2, {{1, "late reply"}}, "", true},
    {"CutShort", {{K::kCut, 0x42, {2}, 0, 47}}, 3, {{2, "cut short"}}, ""},
    {"LengthTwoShort", {{K::kLengthOff, 0x47, {2}, 0, -2}}, 3, {{2, "LENGTH mismatch"}}, ""},
    {"LengthTwoOver", {{K::kLengthOff, 0x47, {2}, 0, 2}}, 3, {{2, "LENGTH mismatch"}}, ""},
    {"Noise", {{K::kNoise, 0x43, {}}}, 2, {}, ""},
    {"Split", {{K::kSplit, 0x42, {}, 30}}, 2, {}, ""},
    {"Echo", {{K::kEcho, 0x47, {}}}, 2, {}, ""},
    {"OtherAddress", {{K::kOtherAddress, 0x82, {2}}}, 3, {{2, "other address"}}, ""},
    {"OtherCid1", {{K::kOtherCid1, 0x82, {2}}}, 3, {{2, "other CID1"}}, ""},
    {"BadChecksum", {{K::kBadChecksum, 0x85, {2}}}, 3, {{2, "bad checksum"}}, ""},
};

class LineFaults : public BenchOnPty, public ::testing::WithParamInterface<LineFault> {
 protected:
  BenchRun poll(const std::string& port, int rounds, bool control) {
    pty_ = port;
    std::vector<std::string> args = {"--rounds", std::to_string(rounds), "--reply-timeout",
                                     std::to_string(kTimeoutMs)};
    if (control) args.insert(args.end(), {"--control-after", "1", "temp", "24"});
    return bench(args);
  }
};

TEST_P(LineFaults, NoRecordIsWrongAndOnlyTheFaultsRoundIsLostAndSaysWhy) {
  const LineFault& c = GetParam();
  std::vector<unsigned char> clean;
  {
    MisbehavingUnit unit({});
    ASSERT_FALSE(unit.path().empty());
    const BenchRun run = poll(unit.path(), 1, false);
    ASSERT_EQ(run.events("record").size(), 1u) << run.err;
    clean = record_bytes(run.events("record")[0]);
  }
  MisbehavingUnit unit(c.faults);
  ASSERT_FALSE(unit.path().empty());
  const BenchRun run = poll(unit.path(), c.rounds, c.control);

  std::map<int, std::string> lost;
  for (const Json::Value& line : run.events("lost")) {
    lost[line["round"].asInt()] = line["cause"].asString();
    EXPECT_FALSE(line["reason"].asString().empty()) << line;
  }
  EXPECT_EQ(lost, c.lost) << run.err;
  int published = 0;
  for (const Json::Value& record : run.events("record")) {
    if (record["source"].asString() != "poll") continue;
    ++published;
    EXPECT_EQ(record_bytes(record), clean) << "round " << record["round"];
  }
  EXPECT_EQ(published, c.rounds - static_cast<int>(c.lost.size()));
  const auto summary = run.events("summary");
  ASSERT_EQ(summary.size(), 1u) << run.err;
  // Timed only from the replies that came in time.
  if (summary[0].isMember("latency_worst_ms")) {
    EXPECT_LT(summary[0]["latency_worst_ms"].asInt(), kTimeoutMs) << summary[0];
  }
  if (!c.note.empty()) {
    bool noted = false;
    for (const Json::Value& note : run.events("note"))
      noted = noted || note["text"].asString().find(c.note) != std::string::npos;
    EXPECT_TRUE(noted) << "no note with \"" << c.note << "\"";
  }
  if (c.control) {
    const auto control = run.events("control");
    ASSERT_EQ(control.size(), 1u) << run.err;
    EXPECT_NE(control[0]["outcome"].asInt(), 1) << control[0];
    EXPECT_EQ(control[0]["rtn"].asString(), "0x06") << control[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Paced, LineFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<LineFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
