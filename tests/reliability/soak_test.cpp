// Soak: kar-bench polls kar-sim for a few hundred rounds on a line where one reply in three is
// faulty, while the unit's values change every quarter second. Every record published and
// stored must be the unit's data of one moment, and exactly the rounds that the simulator's log
// shows free of faults must be published. Descriptors must not grow; memory is only reported.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "tests/e2e/bench_fixture.h"
#include "tests/reliability/process_stats.h"

namespace {

constexpr int kRounds = 300;
constexpr int kStepCount = 400;   // 100 s of changes, more than the run takes
constexpr double kStepS = 0.25;
constexpr unsigned kDataId = 7;

// The record's groups, as its layout places them (written here, not taken from the plug-in).
struct Group {
  const char* key;
  std::size_t offset, count, width;  // width 2: 16 bits, stored low byte first
};
constexpr Group kGroups[] = {
    {"analog", 4, 15, 2}, {"switch_state", 34, 19, 1}, {"sys_param", 53, 6, 2},
    {"ext82", 65, 13, 1}, {"alarm_bits", 78, 10, 1},
};
constexpr std::size_t kRecordSize = 95;
constexpr int kPollRequests[] = {0x42, 0x43, 0x47, 0x82, 0x85};

// Element n of group g at step k. The first 16 bits of every group hold k itself (one 16-bit
// element, or two bytes low first), so each group of a record names the step it came from.
unsigned value_of(std::size_t g, std::size_t n, unsigned k) {
  const unsigned mask = kGroups[g].width == 2 ? 0xFFFF : 0xFF;
  if (n == 0) return k & mask;
  if (n == 1 && kGroups[g].width == 1) return k >> 8;
  return (k * 2654435761u + static_cast<unsigned>(g * 7919 + n * 104729)) >> 9 & mask;
}

Json::Value step_document(unsigned k) {
  Json::Value doc(Json::objectValue);
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    Json::Value& list = doc[kGroups[g].key] = Json::Value(Json::arrayValue);
    for (std::size_t n = 0; n < kGroups[g].count; ++n) list.append(value_of(g, n, k));
  }
  return doc;
}

Json::Value stepped_scenario() {
  Json::Value scenario = step_document(0);
  Json::Value& steps = scenario["steps"] = Json::Value(Json::arrayValue);
  for (unsigned k = 1; k <= kStepCount; ++k) {
    Json::Value step = step_document(k);
    step["after_s"] = k * kStepS;
    steps.append(step);
  }
  return scenario;
}

std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The step each group of record came from, in poll order; empty (and why) when a group is
// not the unit's data of any step or the device id is not ours.
std::vector<unsigned> steps_of(const std::vector<unsigned char>& record, std::string& why) {
  if (record.size() != kRecordSize) {
    why = std::to_string(record.size()) + " bytes";
    return {};
  }
  if (record[0] != kDataId || record[1] != 0 || record[2] != 0 || record[3] != 0) {
    why = "device_id is not " + std::to_string(kDataId);
    return {};
  }
  std::vector<unsigned> steps;
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    const Group& group = kGroups[g];
    const unsigned k = record[group.offset] | record[group.offset + 1] << 8;
    for (std::size_t n = 0; n < group.count; ++n) {
      const unsigned v = value_of(g, n, k);
      const std::size_t at = group.offset + n * group.width;
      const bool same = group.width == 2
                            ? record[at] == (v & 0xFF) && record[at + 1] == (v >> 8)
                            : record[at] == v;
      if (k > kStepCount || !same) {
        why = std::string(group.key) + "[" + std::to_string(n) + "] is no step's";
        return {};
      }
    }
    if (!steps.empty() && k < steps.back()) {
      why = std::string(group.key) + " is older than the group before it";
      return {};
    }
    steps.push_back(k);
  }
  return steps;
}

// One round as the simulator logged it: its requests and the first fault it put in a reply.
struct LoggedRound {
  std::vector<int> requests;
  std::string fault = "none";
  bool fault_free() const {
    return fault == "none" && requests == std::vector<int>(std::begin(kPollRequests),
                                                           std::end(kPollRequests));
  }
};

// One JSON line; null when it is not JSON.
Json::Value parse_line(const std::string& line) {
  Json::Value value;
  std::string errors;
  std::istringstream text(line);
  Json::parseFromStream(Json::CharReaderBuilder(), text, &value, &errors);
  return value;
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
  // The plug-in's own lines (--json sends them to stderr) go to a file.
  Background runner("/bin/sh",
                    {"-c", "exec \"$0\" \"$@\" 2>" + path("bench.err"), KAR_BENCH_PATH, "--json",
                     "--port", pty_, "--plugin", KAR_SO_PATH, "--history", history, "--data-id",
                     std::to_string(kDataId), "--interval", "50", "--reply-timeout", "250",
                     "--rounds", std::to_string(kRounds)});

  std::map<int, std::vector<unsigned char>> published;  // by round
  int fds_start = -1, fds_end = -1;
  long rss_start = -1, rss_end = -1;
  int rounds = 0;
  for (std::string line; !(line = runner.read_line(kRunTimeoutS)).empty();) {
    const Json::Value event = parse_line(line);
    if (!event.isMember("round")) continue;
    rounds = event["round"].asInt();
    if (event["event"].asString() == "record" && event["source"].asString() == "poll")
      published[rounds] = from_hex(event["hex"].asString());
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
    const std::vector<unsigned> steps = steps_of(record, why);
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
  std::map<std::string, int> lost_by_cause;
  for (std::size_t r = 0; r < logged.size(); ++r) {
    const bool was_published = published.count(static_cast<int>(r + 1)) != 0;
    if (logged[r].fault_free() != was_published) {
      ++wrong;
      ADD_FAILURE() << "round " << r + 1 << ": fault " << logged[r].fault << ", "
                    << (was_published ? "published" : "not published");
    }
    if (!was_published) ++lost_by_cause[logged[r].fault];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(published.size(), 0u);
  EXPECT_GE(fds_start, 0);
  EXPECT_LE(fds_end, fds_start) << "the runner's open descriptors grew";

  std::ostringstream figures;
  figures << "soak: " << rounds << " rounds, one reply in three faulty: " << published.size()
          << " published, " << stored_records.size() << " stored, lost by cause:";
  for (const auto& [cause, count] : lost_by_cause) figures << " " << cause << " " << count;
  figures << "; wrong " << wrong << "; descriptors " << fds_start << " -> " << fds_end
          << "; RSS " << rss_start << " kB -> " << rss_end << " kB\n";
  publish_figures("soak", figures.str());
}

}  // namespace
