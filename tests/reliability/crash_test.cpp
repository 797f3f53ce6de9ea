// Crash: kar-bench is killed with SIGKILL at random moments (seeded, a bounded number of times
// within a time budget) while it appends to one history file. After every kill the file holds
// whole records, each one moment's data of the unit, none of the earlier ones changed, and at
// most the torn part of the record being written: a SIGKILL can stop the kernel's write of a
// record that spans two pages of the file between them, so the start after it cuts the tail off
// (the records that follow it would not be whole otherwise), and a run that ends by itself
// leaves none. The next start reloads the last whole record. The history is read with `kar-bench decode`, so the
// test holds for any layout of the file that decode reads.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/bench_fixture.h"
#include "tests/reliability/process_stats.h"
#include "tests/reliability/stepped_unit.h"

namespace {

using Clock = std::chrono::steady_clock;
using Record = std::vector<unsigned char>;

constexpr unsigned kSeed = 16;
constexpr int kKills = 25;
constexpr int kMaxKillDelayMs = 200;  // after the first record of a run; a round takes ms
constexpr int kBudgetS = 60;          // no new run after this
constexpr unsigned kDataId = 7;

struct History {
  std::vector<Record> records;
  std::string torn;  // decode's note of a tail that is not a whole record
};

History read_history(const std::string& file) {
  History history;
  const Finished decoded = run_program(KAR_BENCH_PATH, {"decode", "--json", file}, kRunTimeoutS);
  EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
  std::istringstream lines(decoded.out);
  for (std::string line; std::getline(lines, line);) {
    const Json::Value event = parse_line(line);
    if (event["event"].asString() == "record")
      history.records.push_back(from_hex(event["hex"].asString()));
    const std::string note = event["text"].asString();
    if (event["event"].asString() == "note" && note.find("not a whole record") != std::string::npos)
      history.torn = note;
  }
  return history;
}

// after, read later than before from one history, holds before's records unchanged, and each
// of its records is one moment's data of the unit (a torn tail not cut off would shift them).
void expect_kept_and_whole(const History& before, const History& after) {
  for (std::size_t i = 0; i < before.records.size() && i < after.records.size(); ++i)
    EXPECT_EQ(after.records[i], before.records[i]) << "record " << i + 1 << " changed";
  for (const Record& record : after.records) {
    std::string why;
    EXPECT_FALSE(steps_of(record, kDataId, why).empty()) << why;
  }
}

// The runner's arguments for a run on this unit's history. Its output goes to out, a file, so
// that it never waits on a reader: a kill finds it at work, not blocked on a full pipe.
std::vector<std::string> runner_args(const std::string& pty, const std::string& history,
                                     const std::string& out, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >" + out + " 2>/dev/null",
                                   KAR_BENCH_PATH, "--json", "--port", pty, "--plugin",
                                   KAR_SO_PATH, "--history", history, "--data-id",
                                   std::to_string(kDataId), "--interval", "0"};
  const std::vector<std::string> with_timeout = quick_timeout(more);
  args.insert(args.end(), with_timeout.begin(), with_timeout.end());
  return args;
}

// Waits for the runner's first polled record in its output file out. Returns the data it
// reloaded from the history before that (empty when none), or nullopt when no record came.
std::optional<Record> reload_before_first_round(const std::string& out) {
  const auto until = Clock::now() + std::chrono::seconds(kRunTimeoutS);
  for (; Clock::now() < until; poll(nullptr, 0, 5)) {
    std::ifstream in(out);
    Record reloaded;
    for (std::string line; std::getline(in, line);) {
      const Json::Value event = parse_line(line);
      if (event["event"].asString() != "record") continue;
      if (event["source"].asString() == "cache") reloaded = from_hex(event["hex"].asString());
      if (event["source"].asString() == "poll") return reloaded;
    }
  }
  return std::nullopt;
}

TEST_F(BenchOnPty, KilledWhileItAppendsTheHistoryHoldsWholeRecordsAndTheLastIsReloaded) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("stepped.json", stepped_scenario())}).empty());
  const std::string history = path("history.bin");
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delay_ms(0, kMaxKillDelayMs);
  const auto started = Clock::now();
  History before;
  int kills = 0, reloads = 0, torn = 0;

  for (; kills < kKills && Clock::now() < started + std::chrono::seconds(kBudgetS); ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills + 1));
    const std::string out = path("run-" + std::to_string(kills + 1) + ".jsonl");
    Background runner("/bin/sh", runner_args(pty_, history, out, {}));
    const std::optional<Record> reloaded = reload_before_first_round(out);
    ASSERT_TRUE(reloaded.has_value()) << "the runner published no record";
    if (!before.records.empty()) {
      EXPECT_TRUE(*reloaded == before.records.back())
          << "the start did not reload the last whole record";
      reloads += *reloaded == before.records.back() ? 1 : 0;
    }
    // Killed at a random moment of its rounds.
    poll(nullptr, 0, delay_ms(random));
    runner.stop(SIGKILL);

    const History after = read_history(history);
    torn += after.torn.empty() ? 0 : 1;
    ASSERT_GE(after.records.size(), before.records.size());
    expect_kept_and_whole(before, after);
    before = after;
  }
  // One more start: the last whole record of the last kill comes back.
  const std::string out = path("last.jsonl");
  EXPECT_EQ(run_program("/bin/sh", runner_args(pty_, history, out, {"--rounds", "1"}),
                        kRunTimeoutS).exit_status, 0);
  const std::optional<Record> reloaded = reload_before_first_round(out);
  ASSERT_TRUE(reloaded.has_value());
  ASSERT_FALSE(before.records.empty());
  EXPECT_TRUE(*reloaded == before.records.back());
  const History last = read_history(history);
  EXPECT_EQ(last.torn, "") << "a run that ended by itself left a record cut in two";
  ASSERT_GT(last.records.size(), before.records.size());
  expect_kept_and_whole(before, last);
  reloads += *reloaded == before.records.back() ? 1 : 0;

  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::ostringstream figures;
  figures << "crash: " << kills << " runs killed by SIGKILL at random moments (seed " << kSeed
          << ") in " << static_cast<int>(seconds + 0.5) << " s; " << before.records.size()
          << " records stored; torn tails " << torn << "; last whole record reloaded "
          << reloads << " of " << kills << " starts\n";
  publish_figures("crash", figures.str());
}

}  // namespace
