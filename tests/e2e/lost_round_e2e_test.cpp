// A lost round says why, and the summary at the end counts the rounds lost by cause.
#include "tests/e2e/bench_fixture.h"

namespace {

struct LostCase {
  const char* fault;   // kar-sim's fault in every reply to 0x47
  const char* cause;   // the lost round's "cause", the summary's key
  const char* reason;  // a part of its "reason"
};

const LostCase kLost[] = {
    {"no-reply", "no reply", "no reply to CID2 0x47 within 300 ms"},
    {"corrupt", "bad checksum", "failed its checks"},
    {"other-address", "other address", "from another address"},
    {"other-cid1", "other CID1", "another CID1"},
    {"short", "reply not taken", "INFO of 11 bytes has a length it does not take"},
    {"refuse", "refused", "RTN 0x06 (data invalid)"},
};

TEST_F(BenchOnPty, ALostRoundSaysWhyAndTheSummaryCountsItsCause) {
  for (const LostCase& lost : kLost) {
    SCOPED_TRACE(lost.fault);
    // "47" is the protocol's hex: CID2 0x47.
    ASSERT_FALSE(start_unit({"--fault", lost.fault, "--fault-cid2", "47"}).empty());

    const BenchRun run = bench({"--rounds", "2", "--reply-timeout", "300"});

    EXPECT_EQ(run.exit_status, 7) << run.err;  // no round published
    const auto rounds = run.events("lost");
    ASSERT_EQ(rounds.size(), 2u) << run.err;
    for (const Json::Value& round : rounds) {
      EXPECT_EQ(round["cause"].asString(), lost.cause) << round;
      EXPECT_NE(round["reason"].asString().find(lost.reason), std::string::npos) << round;
    }
    const auto summary = run.events("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["rounds"].asInt(), 2);
    EXPECT_EQ(summary[0]["published"].asInt(), 0);
    EXPECT_EQ(summary[0]["lost"][lost.cause].asInt(), 2) << summary[0];
    EXPECT_EQ(summary[0]["lost"].size(), 1u) << summary[0];
  }
}

TEST_F(BenchOnPty, TheSummaryCountsRoundsPublishedLostAndControls) {
  // One reply in two to 0x47 is dropped, the same ones for every run of this seed.
  ASSERT_FALSE(start_unit({"--fault", "no-reply", "--fault-one-in", "2", "--seed", "5",
                           "--fault-cid2", "0x47"}).empty());
  const BenchRun run = bench({"--rounds", "6", "--reply-timeout", "300", "temp", "24"});

  const auto summary = run.events("summary");
  ASSERT_EQ(summary.size(), 1u) << run.err;
  EXPECT_EQ(summary[0]["rounds"].asInt(), 6);
  EXPECT_EQ(summary[0]["published"].asInt(), static_cast<int>(run.events("record").size()));
  EXPECT_EQ(summary[0]["lost"]["no reply"].asInt(), static_cast<int>(run.events("lost").size()));
  EXPECT_GT(summary[0]["published"].asInt(), 0);
  EXPECT_GT(summary[0]["lost"]["no reply"].asInt(), 0);
  EXPECT_EQ(summary[0]["controls_done"].asInt(), 1);
  EXPECT_EQ(summary[0]["controls_not_done"].asInt(), 0);
  EXPECT_EQ(run.lines.back()["event"].asString(), "summary");  // the run's last word

  // A record after lost rounds says how many were lost since the last one.
  std::vector<long> runs_ended;  // the lost rounds before each record that follows some
  std::vector<long> told;
  long in_a_row = 0;
  for (const Json::Value& line : run.lines) {
    const std::string event = line["event"].asString();
    if (event == "lost") ++in_a_row;
    if (event == "record" && in_a_row > 0) runs_ended.push_back(in_a_row);
    if (event == "record") in_a_row = 0;
    if (event == "answers_again") told.push_back(line["rounds_lost"].asInt());
  }
  EXPECT_FALSE(runs_ended.empty()) << "the seed loses rounds before a record";
  EXPECT_EQ(told, runs_ended);
}

TEST_F(BenchOnPty, TheTextSummaryNamesTheCauses) {
  ASSERT_FALSE(start_unit({"--fault", "corrupt", "--fault-cid2", "0x42"}).empty());
  const Finished run = run_program(KAR_BENCH_PATH,
                                   {"--port", pty_, "--plugin", KAR_SO_PATH, "--no-history",
                                    "--interval", "50", "--reply-timeout", "300", "--rounds", "2",
                                    "--brief"},
                                   kRunTimeoutS);
  EXPECT_NE(run.out.find("summary: 2 rounds, 0 published, 2 lost (bad checksum 2); controls: 0 "
                         "carried out, 0 not carried out"),
            std::string::npos)
      << run.out;
}

}  // namespace
