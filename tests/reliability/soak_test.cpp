// Soak: kar-bench polls kar-sim for a few hundred rounds on a line where one reply in three is
// faulty, while the unit's values change every quarter second. Every record published and
// stored must be the unit's data of one moment, exactly the rounds that the simulator's log
// shows free of faults must be published, and each other round lost for the cause of the fault
// the log shows. Descriptors must not grow; memory is only reported.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/bench_fixture.h"
#include "tests/reliability/process_stats.h"
#include "tests/reliability/stepped_unit.h"

namespace {

constexpr int kRounds = 250;
constexpr unsigned kDataId = 7;
constexpr int kPollRequests[] = {0x42, 0x43, 0x47, 0x82, 0x85};

// One round as the simulator logged it: its requests and the first fault it put in a reply.
struct LoggedRound {
  std::vector<int> requests;
  std::string fault = "none";
  bool fault_free() const {
    return fault == "none" && requests == std::vector<int>(std::begin(kPollRequests),
                                                           std::end(kPollRequests));
  }
};

// The cause that the runner gives a round lost to a fault of the simulator.
std::string runner_cause(const std::string& fault) {
  static const std::map<std::string, std::string> kCauses = {
      {"no-reply", "no reply"},
      {"corrupt", "bad checksum"},  // the codec drops the frame; the reply never comes
      {"short", "reply not taken"},
      {"refuse", "refused"},
  };
  const auto found = kCauses.find(fault);
  return found == kCauses.end() ? "(a round without a fault)" : found->second;
}

// The simulator's request log cut into rounds, each starting with its request 0x42.
std::vector<LoggedRound> logged_rounds(const std::string& log_path) {
  std::vector<LoggedRound> rounds;
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) {
    const Json::Value entry = parse_line(line);
    if (!entry.isObject()) continue;
    const int cid2 = entry["cid2"].asInt();
    if (cid2 == kPollRequests[0] || rounds.empty()) rounds.emplace_back();
    rounds.back().requests.push_back(cid2);
    const std::string fault = entry["fault"].asString();
    if (rounds.back().fault == "none") rounds.back().fault = fault;
  }
  return rounds;
}

TEST_F(BenchOnPty, SoakOnAFaultyLineEveryRecordIsOneMomentsDataAndNoDescriptorLeaks) {
  const std::string sim_log = path("sim-log.jsonl");
  ASSERT_FALSE(start_unit({"--scenario", write_json("stepped.json", stepped_scenario()),
                           "--fault-one-in", "3", "--seed", "16", "--log", sim_log})
                   .empty());
  const std::string history = path("history.bin");
  // The plug-in's own lines (--json sends them to stderr) go to a file. The reply time-out is
  // what a silent reply costs; it is long so that a good one is never late on a busy machine.
  Background runner("/bin/sh",
                    {"-c", "exec \"$0\" \"$@\" 2>" + path("bench.err"), KAR_BENCH_PATH, "--json",
                     "--port", pty_, "--plugin", KAR_SO_PATH, "--history", history, "--data-id",
                     std::to_string(kDataId), "--interval", "50", "--reply-timeout", "400",
                     "--rounds", std::to_string(kRounds)});

  std::map<int, std::vector<unsigned char>> published;  // by round
  std::map<int, std::string> lost_cause;                 // by round, as the runner says it
  int fds_start = -1, fds_end = -1;
  long rss_start = -1, rss_end = -1;
  int rounds = 0;
  for (std::string line; !(line = runner.read_line(kRunTimeoutS)).empty();) {
    const Json::Value event = parse_line(line);
    if (!event.isMember("round")) continue;
    rounds = event["round"].asInt();
    if (event["event"].asString() == "record" && event["source"].asString() == "poll")
      published[rounds] = from_hex(event["hex"].asString());
    if (event["event"].asString() == "lost") lost_cause[rounds] = event["cause"].asString();
    // The same moment of two rounds: just after the round's line.
    if (rounds == 1 && fds_start < 0) {
      fds_start = open_descriptors(runner.pid());
      rss_start = resident_kb(runner.pid());
    } else if (rounds == kRounds - 1 && fds_end < 0) {
      fds_end = open_descriptors(runner.pid());
      rss_end = resident_kb(runner.pid());
    }
  }
  EXPECT_EQ(runner.stop(), 0);
  ASSERT_EQ(rounds, kRounds);

  // Every record, published and stored, is the unit's data of one moment, moving forward.
  int wrong = 0;
  unsigned latest = 0;
  for (const auto& [round, record] : published) {
    std::string why;
    const std::vector<unsigned> steps = steps_of(record, kDataId, why);
    if (steps.empty() || steps.front() < latest) {
      ++wrong;
      ADD_FAILURE() << "round " << round << ": " << (steps.empty() ? why : "older than before");
      continue;
    }
    latest = steps.back();
  }
  const BenchRun stored = bench_alone({"decode", "--json", history});
  std::vector<std::vector<unsigned char>> stored_records;
  for (const Json::Value& line : stored.events("record"))
    stored_records.push_back(from_hex(line["hex"].asString()));
  auto next_published = published.begin();
  for (const auto& record : stored_records) {
    if (next_published == published.end() || record != next_published->second) {
      ++wrong;
      ADD_FAILURE() << "stored record " << (&record - stored_records.data()) + 1
                    << " is not the record published as it";
    }
    if (next_published != published.end()) ++next_published;
  }
  EXPECT_EQ(stored_records.size(), published.size()) << stored.err;

  // Exactly the rounds that the simulator served without a fault are published.
  const std::vector<LoggedRound> logged = logged_rounds(sim_log);
  EXPECT_EQ(logged.size(), static_cast<std::size_t>(kRounds));
  std::map<std::string, int> lost_by_cause;  // the runner's causes, each as the log confirms it
  for (std::size_t r = 0; r < logged.size(); ++r) {
    const bool was_published = published.count(static_cast<int>(r + 1)) != 0;
    if (logged[r].fault_free() != was_published) {
      ++wrong;
      ADD_FAILURE() << "round " << r + 1 << ": fault " << logged[r].fault << ", "
                    << (was_published ? "published" : "not published");
    }
    if (was_published) continue;
    const std::string cause = lost_cause[static_cast<int>(r + 1)];
    if (cause != runner_cause(logged[r].fault)) {
      ++wrong;
      ADD_FAILURE() << "round " << r + 1 << ": fault " << logged[r].fault << ", lost as \""
                    << cause << "\"";
    }
    ++lost_by_cause[cause];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(published.size(), 0u);
  EXPECT_GE(fds_start, 0);
  EXPECT_LE(fds_end, fds_start) << "the runner's open descriptors grew";

  std::ostringstream figures;
  figures << "soak: " << rounds << " rounds, one reply in three faulty: " << published.size()
          << " published, " << stored_records.size() << " stored, lost by cause:";
  const char* separator = " ";
  for (const auto& [cause, count] : lost_by_cause) {
    figures << separator << cause << " " << count;
    separator = ", ";
  }
  figures << "; wrong " << wrong << "; descriptors " << fds_start << " -> " << fds_end
          << "; RSS " << rss_start << " kB -> " << rss_end << " kB\n";
  publish_figures("soak", figures.str());
}

}  // namespace
