// The port as a runner holds it: one runner at a time, and a line that goes away and comes
// back during a run.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "tests/e2e/bench_fixture.h"

namespace {

using std::chrono::steady_clock;

// The process id of a child that has ended: no process has it now.
pid_t gone_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(BenchOnPty, ASecondRunnerOnAHeldPortFailsAtOnceNamingTheHolder) {
  ASSERT_FALSE(start_unit({}).empty());
  const std::string lock_dir = path("locks");
  ASSERT_EQ(mkdir(lock_dir.c_str(), 0755), 0);
  Background holder(KAR_BENCH_PATH, {"--json", "--port", pty_, "--plugin", KAR_SO_PATH,
                                     "--no-history", "--interval", "50", "--lock-dir", lock_dir});
  ASSERT_FALSE(holder.read_line(30).empty());  // its first record: the port is held
  const std::string lock_file = lock_dir + "/LCK.." + pty_.substr(5, 3) + "_" + pty_.substr(9);
  std::ifstream lock(lock_file);
  long holder_pid = 0;
  ASSERT_TRUE(lock >> holder_pid) << lock_file;

  for (const std::string& dir : {lock_dir, path("elsewhere")}) {  // elsewhere: the device lock
    mkdir(dir.c_str(), 0755);
    const auto start = steady_clock::now();
    const BenchRun second = bench_alone({"--port", pty_, "--plugin", KAR_SO_PATH, "--no-history",
                                         "--rounds", "1", "--lock-dir", dir});
    EXPECT_EQ(second.exit_status, 5) << dir;
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));
    const std::string named =
        dir == lock_dir ? "in use by process " + std::to_string(holder_pid) : "in use by another";
    EXPECT_NE(second.err.find(named), std::string::npos) << second.err;
  }
  EXPECT_EQ(holder.stop(), 0);
  EXPECT_NE(access(lock_file.c_str(), F_OK), 0) << "the lock file goes with its runner";
}

TEST_F(BenchOnPty, AStaleLockOfAProcessThatIsGoneIsTakenOver) {
  ASSERT_FALSE(start_unit({}).empty());
  const std::string lock_file = path("LCK.." + pty_.substr(5, 3) + "_" + pty_.substr(9));
  std::ofstream(lock_file) << "     " << gone_pid() << "\n";
  const BenchRun run = bench({"--rounds", "1", "--lock-dir", dir_});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.events("record").size(), 1u);
}

TEST_F(BenchOnPty, ALineThatGoesAndComesBackLosesOnlyTheRoundsBetween) {
  const std::string link = path("adapter");
  ASSERT_FALSE(start_unit({"--link", link}).empty());
  const std::string history = path("unit.bin");
  BenchRun run;
  std::thread runner([&] {
    run = bench_alone({"--json", "--port", link, "--plugin", KAR_SO_PATH, "--history", history,
                       "--rounds", "14", "--interval", "100", "--reply-timeout", "200"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  unit_.reset();  // the adapter is pulled: the simulator and its pty are gone
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_FALSE(start_unit({"--link", link}).empty());  // put back, under the same name
  runner.join();

  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto records = run.events("record");
  const auto lost = run.events("lost");
  std::set<long> rounds;
  for (const auto* events : {&records, &lost})
    for (const Json::Value& event : *events)
      EXPECT_TRUE(rounds.insert(event["round"].asInt64()).second) << "round told twice: " << event;
  EXPECT_EQ(rounds.size(), 14u) << "every round published or lost, none twice";
  EXPECT_GT(records.size(), 6u) << run.err;
  std::string notes;
  for (const Json::Value& note : run.events("note")) notes += note["text"].asString() + "\n";
  EXPECT_NE(notes.find("port " + link + " lost; opening it again"), std::string::npos) << notes;
  EXPECT_NE(notes.find("port " + link + " is back after"), std::string::npos) << notes;
  for (const Json::Value& round : lost)  // the round on the line when it went, if one was
    EXPECT_TRUE(round["cause"] == "port lost" || round["cause"] == "no reply") << round;

  // The history holds exactly the records published, in order: no gap but the lost rounds, and
  // no record twice.
  const BenchRun stored = bench_alone({"decode", "--json", history});
  const auto kept = stored.events("record");
  ASSERT_EQ(kept.size(), records.size()) << stored.err;
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i]["hex"], records[i]["hex"]) << i;
}

TEST_F(BenchOnPty, WithoutReconnectALostPortEndsTheRunWithFive) {
  const std::string link = path("adapter");
  ASSERT_FALSE(start_unit({"--link", link}).empty());
  BenchRun run;
  std::thread runner([&] {
    run = bench_alone({"--json", "--port", link, "--plugin", KAR_SO_PATH, "--no-history",
                       "--rounds", "50", "--interval", "50", "--no-reconnect"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  unit_.reset();
  runner.join();
  EXPECT_EQ(run.exit_status, 5) << run.err;
}

}  // namespace
