#include "tests/e2e/bench_fixture.h"

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "tools/kar_bench/views/events.h"

namespace {

constexpr int kStartTimeoutS = 30;

// Record offsets of the groups, as the record's layout gives them.
struct Placement {
  const char* group;
  std::size_t offset;
  std::size_t width;  // 2: a 16-bit value stored little-endian; 1: a byte as sent
};
constexpr Placement kPlacements[] = {
    {"analog", 4, 2}, {"switch_state", 34, 1}, {"sys_param", 53, 2},
    {"ext82", 65, 1}, {"alarm_bits", 78, 1},
};
constexpr std::size_t kBeforeStamp = 88;

unsigned char hex_digit(char c) {
  return static_cast<unsigned char>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

}  // namespace

std::vector<Json::Value> BenchRun::events(const std::string& event) const {
  std::vector<Json::Value> found;
  for (const Json::Value& line : lines)
    if (line.isObject() && line["event"].asString() == event) found.push_back(line);
  return found;
}

std::vector<std::string> BenchRun::event_names() const {
  std::vector<std::string> names;
  for (const Json::Value& line : lines)
    names.push_back(line.isObject() ? line["event"].asString() : "(not JSON)");
  return names;
}

std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(hex_digit(hex[i]) << 4 | hex_digit(hex[i + 1])));
  return bytes;
}

std::vector<unsigned char> record_bytes(const Json::Value& record_line) {
  std::vector<unsigned char> bytes = from_hex(record_line["hex"].asString());
  if (bytes.size() > kBeforeStamp) bytes.resize(kBeforeStamp);
  return bytes;
}

Json::Value parse_line(const std::string& line) {
  Json::Value value;
  std::string errors;
  std::istringstream text(line);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &value, &errors)) return {};
  return value;
}

std::vector<unsigned char> expected_record(const Json::Value& scenario, unsigned device_id) {
  std::vector<unsigned char> record(kBeforeStamp, 0);
  for (std::size_t i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(device_id >> (8 * i));
  for (const Placement& place : kPlacements) {
    const Json::Value& values = scenario[place.group];
    for (Json::ArrayIndex n = 0; n < values.size(); ++n) {
      const unsigned value = static_cast<unsigned>(values[n].asInt());
      record[place.offset + place.width * n] = static_cast<unsigned char>(value & 0xFF);
      if (place.width == 2)
        record[place.offset + place.width * n + 1] = static_cast<unsigned char>(value >> 8 & 0xFF);
    }
  }
  return record;
}

Json::Value distinctive_scenario() {
  Json::Value scenario(Json::objectValue);
  auto array = [](std::initializer_list<int> values) {
    Json::Value list(Json::arrayValue);
    for (int v : values) list.append(v);
    return list;
  };
  // analog[0] -200 (int16), analog[2] the same bits as uint16; byte orders told apart by 0x1234.
  scenario["analog"] = array({-200, 0x1234, 0xFF38, 0x0102, 300, 0, 7, -1, 0x7FFF, -32768, 12,
                              0xABCD, 65535, 1, 0x00FF});
  scenario["switch_state"] = array({1, 0, 2, 0x80, 0xFF, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                    16, 17, 0x55});
  scenario["sys_param"] = array({300, 0x8001, 0x1234, 240, 550, 65535});
  scenario["ext82"] = array({0x82, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFE});
  scenario["alarm_bits"] = array({0xFF, 0x80, 0x30, 0x01, 0x01, 0x04, 0, 0, 0, 0x20});
  return scenario;
}

std::vector<std::string> quick_timeout(std::vector<std::string> args) {
  // The commands that take no --reply-timeout (a scan has its own --scan-timeout).
  static const char* const kWithout[] = {"--reply-timeout", "scan", "decode", "plot",
                                         "signals", "settings", "ports", "-h", "--help"};
  for (const char* word : kWithout)
    if (std::find(args.begin(), args.end(), word) != args.end()) return args;
  args.insert(args.begin(), {"--reply-timeout", kQuickReplyTimeoutMs});
  return args;
}

bool read_until(Background& run, std::vector<Json::Value>& lines, const std::string& event,
                const std::string& text, int timeout_s) {
  for (std::string got = run.read_line(timeout_s); !got.empty(); got = run.read_line(timeout_s)) {
    lines.push_back(parse_line(got));
    if (lines.back()["event"].asString() == event &&
        lines.back()["text"].asString().find(text) != std::string::npos)
      return true;
  }
  return false;
}

BenchOnPty::BenchOnPty() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/kar-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  // Each test's port locks in its own folder, so that no run leaves one in the system's.
  if (!dir_.empty()) setenv("KAR_LOCK_DIR", dir_.c_str(), 1);
}

BenchOnPty::~BenchOnPty() {
  unit_.reset();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string BenchOnPty::start_unit(const std::vector<std::string>& args) {
  unit_ = std::make_unique<Background>(KAR_SIM_PATH, args);
  const std::string first = unit_->read_line(kStartTimeoutS);
  const std::string prefix = "pty ";
  pty_ = first.compare(0, prefix.size(), prefix) == 0 ? first.substr(prefix.size()) : "";
  return pty_;
}

BenchRun BenchOnPty::bench(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--no-history", "--interval", "50"};
  all.insert(all.end(), args.begin(), args.end());
  return bench_on_line(all);
}

BenchRun BenchOnPty::bench_on_line(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--json", "--port", pty_, "--plugin", KAR_SO_PATH};
  all.insert(all.end(), args.begin(), args.end());
  BenchRun run = bench_alone(quick_timeout(all));
  for (const Json::Value& line : run.lines) {
    if (!line.isObject()) {
      ADD_FAILURE() << "kar-bench --json printed a line that is not JSON: " << line;
      continue;
    }
    // Each line is a kind of events.h, with keys it lists.
    const bench::EventKind* kind = bench::event_kind(line[bench::event::kKey].asString());
    if (kind == nullptr || !kind->on_stdout) {
      ADD_FAILURE() << "an event that events.h does not list for --json: " << line;
      continue;
    }
    for (const std::string& key : line.getMemberNames())
      if (key != bench::event::kKey &&
          std::find(kind->keys.begin(), kind->keys.end(), key) == kind->keys.end())
        ADD_FAILURE() << "key " << key << " is not listed for " << kind->name << ": " << line;
  }
  return run;
}

BenchRun BenchOnPty::bench_alone(const std::vector<std::string>& args) {
  const Finished finished = run_program(KAR_BENCH_PATH, args, kRunTimeoutS);
  BenchRun run;
  run.exit_status = finished.exit_status;
  run.err = finished.err;
  std::istringstream out(finished.out);
  for (std::string line; std::getline(out, line);) {
    const Json::Value parsed = parse_line(line);
    // Not JSON: kept as text for the failure message.
    run.lines.push_back(parsed.isNull() ? Json::Value(line) : parsed);
  }
  return run;
}

std::string BenchOnPty::path(const std::string& name) const { return dir_ + "/" + name; }

std::string BenchOnPty::write_json(const std::string& name, const Json::Value& document) const {
  const std::string file = path(name);
  std::ofstream(file) << Json::writeString(Json::StreamWriterBuilder(), document);
  return file;
}

Json::Value BenchOnPty::read_json(const std::string& file) {
  std::ifstream in(file);
  Json::Value document;
  std::string errors;
  if (!in || !Json::parseFromStream(Json::CharReaderBuilder(), in, &document, &errors)) return {};
  return document;
}

bool BenchOnPty::wait_for(const std::function<bool()>& condition, int timeout_s) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    poll(nullptr, 0, 50);
  }
  return true;
}
