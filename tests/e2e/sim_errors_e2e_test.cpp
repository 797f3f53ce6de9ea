// kar-sim's failures: each is a message naming what is wrong and an exit status of its own; and
// its numbers follow the same rules as kar-bench's.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/tool_failures.h"

namespace {

const std::vector<ToolFailure> kSimFailures = {
    {"unknown option", {"--colour", "red"}, 2, "unknown option --colour"},
    {"address too big", {"--address", "256"}, 2, "--address takes addresses 0 to 255"},
    {"address with =", {"--address=0x100"}, 2, "separated by commas, each once, not '0x100'"},
    {"CID2 not hex", {"--fault-cid2", "4G"}, 2, "--fault-cid2 takes a command code in hex"},
    {"speed no line runs at", {"--baud", "12345"}, 2, "--baud takes 1200, 2400"},
    {"a word that is no option", {"pace"}, 2, "unexpected argument pace"},
    {"scenario missing", {"--scenario", "{dir}/none.json"}, 6,
     "scenario {dir}/none.json does not exist"},
    {"scenario a folder", {"--scenario", "{dir}"}, 6, "is a folder"},
    {"scenario a FIFO", {"--scenario", "{dir}/fifo"}, 6, "is not a regular file"},
    {"scenario not JSON", {"--scenario", "{dir}/bad.json"}, 4, "is not JSON"},
    {"scenario nested too deep", {"--scenario", "{dir}/deep.json"}, 4, "nested deeper than"},
    {"scenario with a misspelt group", {"--scenario", "{dir}/typo.json"}, 4,
     "unknown key \"analogue\""},
    {"scenario step with an unknown key", {"--scenario", "{dir}/step.json"}, 4,
     "step: unknown key \"after\""},
    {"log not writable", {"--log", "{dir}/none/log"}, 6, "{dir}/none/log cannot be written"},
    {"no such device", {"--device", "{dir}/ttyNone"}, 5, ""},
};

TEST_F(BenchOnPty, EachSimulatorFailureIsAMessageAndItsOwnExitStatus) {
  std::ofstream(path("bad.json")) << "{\"analog\": ";
  std::ofstream(path("deep.json")) << std::string(100000, '[') << std::string(100000, ']');
  std::ofstream(path("typo.json")) << R"({"analogue": []})";
  std::ofstream(path("step.json")) << R"({"steps": [{"after_s": 3, "after": 3}]})";
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  expect_failures(KAR_SIM_PATH, {}, kSimFailures, dir_);
}

TEST_F(BenchOnPty, ALeadingZeroIsDecimalAndProtocolCodesAreHexInBothTools) {
  // --address 010 is ten in both tools, never eight.
  ASSERT_FALSE(start_unit({"--address", "010", "--fault=no-reply", "--fault-cid2", "43"}).empty());
  const BenchRun run = bench({"--address=010", "--rounds", "1", "--reply-timeout", "300"});
  ASSERT_EQ(run.events("lost").size(), 1u) << run.err;
  // The unit answered 0x42 at address ten and dropped only the reply to 0x43 ("43" is 0x43).
  EXPECT_NE(run.events("lost")[0]["reason"].asString().find("no reply to CID2 0x43"),
            std::string::npos)
      << run.events("lost")[0];
  const Finished hex =
      run_program(KAR_BENCH_PATH,
                  {"--port", pty_, "--plugin", KAR_SO_PATH, "--no-history", "--address", "0xa",
                   "--rounds", "1", "--json", "--reply-timeout", "300"},
                  kRunTimeoutS);
  EXPECT_NE(hex.out.find("no reply to CID2 0x43"), std::string::npos) << hex.out << hex.err;
}

TEST_F(BenchOnPty, BothToolsTellTheirVersion) {
  for (const char* program : {KAR_BENCH_PATH, KAR_SIM_PATH}) {
    const Finished run = run_program(program, {"--version"}, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, 0) << program;
    EXPECT_NE(run.out.find(" 1."), std::string::npos) << run.out;
  }
}

}  // namespace
