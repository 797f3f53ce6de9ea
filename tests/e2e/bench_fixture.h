// A simulated unit on a pseudo-terminal and runs of kar-bench against it, with the JSON lines
// the runner printed taken apart. The end-to-end tests write the codes and records they expect
// themselves, independently of the plug-in's device/kar_codes.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>  // streams a Json::Value into a failure message

#include "tests/e2e/process.h"

// A generous bound for one run of kar-bench: a round at 9600 baud takes a fraction of a second.
constexpr int kRunTimeoutS = 60;

// The reply time-out of the runs whose test is not about time-outs: the line settles for one
// after it opens, and the suite's runs are many.
constexpr const char* kQuickReplyTimeoutMs = "400";
// args with --reply-timeout kQuickReplyTimeoutMs ahead, unless they give their own or are of a
// command that takes none.
std::vector<std::string> quick_timeout(std::vector<std::string> args);

// What one run of kar-bench left: its exit status, its JSON lines, its stderr.
struct BenchRun {
  int exit_status = -1;
  std::vector<Json::Value> lines;  // every stdout line, parsed
  std::string err;

  // The lines whose "event" is event, in order.
  std::vector<Json::Value> events(const std::string& event) const;
  // The "event" of every line, in order; for a sequence of rounds.
  std::vector<std::string> event_names() const;
};

// The 88 bytes before the stamp as a published record's "hex" holds them.
std::vector<unsigned char> record_bytes(const Json::Value& record_line);
// The bytes of a "hex" text, two digits a byte.
std::vector<unsigned char> from_hex(const std::string& hex);
// One JSON line of kar-bench or kar-sim; null when it is not JSON.
Json::Value parse_line(const std::string& line);

// A scenario document for kar-sim and the record it must produce: the scenario's groups placed
// as the record lays them out, device_id the runner's --data-id, the stamp left out.
std::vector<unsigned char> expected_record(const Json::Value& scenario, unsigned device_id);

class BenchOnPty : public ::testing::Test {
 protected:
  BenchOnPty();
  ~BenchOnPty() override;

  // Starts kar-sim with args (its pty is its own); returns the slave path, empty on failure.
  std::string start_unit(const std::vector<std::string>& args);
  // Runs a poll or a control request: kar-bench --json --port <the unit> --plugin <the build's>
  // --no-history --interval 50 with args; the unit must have been started.
  BenchRun bench(const std::vector<std::string>& args);
  // The same with the options of the line and the plug-in only, for the other commands. Both
  // give --reply-timeout kQuickReplyTimeoutMs unless args give one.
  BenchRun bench_on_line(const std::vector<std::string>& args);
  // Runs kar-bench with exactly args.
  static BenchRun bench_alone(const std::vector<std::string>& args);

  // A path in the test's own directory.
  std::string path(const std::string& name) const;
  // Writes document as JSON to a file in the test's directory; returns its path.
  std::string write_json(const std::string& name, const Json::Value& document) const;
  // Reads a JSON file; null when it is missing or not JSON.
  static Json::Value read_json(const std::string& file);
  // Waits up to timeout_s for condition to hold, checking every 50 ms.
  static bool wait_for(const std::function<bool()>& condition, int timeout_s);

  std::string dir_;
  std::string pty_;
  std::unique_ptr<Background> unit_;
};

// Reads the JSON lines of a run in the background into lines until one of event whose "text"
// holds text (any text: ""); false when the run ended or fell silent for timeout_s first.
bool read_until(Background& run, std::vector<Json::Value>& lines, const std::string& event,
                const std::string& text, int timeout_s = 20);

// A scenario with a value in every group that tells byte order and signedness apart.
Json::Value distinctive_scenario();
