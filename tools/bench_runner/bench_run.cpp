#include "tools/bench_runner/bench_run.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <json/value.h>

#include "host/leading_int.h"
#include "host/smdsp_device.h"
#include "standin_host/line.h"
#include "tools/bench_runner/bench_session.h"
#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/history_file.h"
#include "tools/bench_runner/plugin.h"
#include "tools/bench_runner/port_lock.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/report.h"
#include "tools/bench_runner/scenario_recorder.h"
#include "tools/common/json_file.h"
#include "tools/common/stop_signal.h"

#ifndef KAR_BENCH_PLUGIN
#define KAR_BENCH_PLUGIN "kar.so"
#endif
#ifndef KAR_BENCH_INSTALLED_PLUGIN
#define KAR_BENCH_INSTALLED_PLUGIN "kar.so"
#endif

namespace {

// The kar.so of kar-bench's build tree, or where it is not, the one installed beside kar-bench.
std::string default_plugin() {
  const std::string built = plugin_next_to_executable(KAR_BENCH_PLUGIN);
  if (access(built.c_str(), F_OK) == 0) return built;
  return plugin_next_to_executable(KAR_BENCH_INSTALLED_PLUGIN);
}

// The settings document; {} when no file is given. Throws BenchError(kSettings) for a file
// that is not a regular file, cannot be read or is not JSON.
Json::Value read_settings(const std::string& path) {
  Json::Value settings(Json::objectValue);
  if (path.empty()) return settings;
  std::string error;
  if (tools::read_json_file(path, settings, error) != tools::JsonProblem::kNone)
    throw BenchError(ExitStatus::kSettings, "settings file " + path + " " + error);
  return settings;
}

// "appSetting"."b_mode" as the plug-in reads it (1 when missing), to explain a refused
// identifier.
int reporting_mode(const Json::Value& settings) {
  if (!settings.isObject() || !settings["appSetting"].isObject()) return 1;
  const Json::Value& mode = settings["appSetting"]["b_mode"];
  if (mode.isString()) return leading_int(mode.asString());
  if (mode.isInt()) return mode.asInt();
  return 1;
}

// With --json, stdout carries only the report: it gets the real stdout, and everything else
// written there (the plug-in's own lines, the frame dump) goes to stderr.
std::FILE* json_stream() {
  std::fflush(stdout);
  const int fd = dup(STDOUT_FILENO);
  std::FILE* out = fd < 0 ? nullptr : fdopen(fd, "w");
  if (out == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    throw BenchError(ExitStatus::kUnexpected, "cannot set up the JSON output");
  return out;
}

// A new device from the plug-in, configured as the host does: identifier, line, settings,
// then the port opened at --baud (the devices of one port share its line). Throws BenchError
// for a line or port that cannot be had.
std::unique_ptr<SMDSPDevice> configured_device(const Plugin& plugin, const Options& options,
                                               const UnitPlan& unit, const Json::Value& settings,
                                               Report& report) {
  std::unique_ptr<SMDSPDevice> device = plugin.create_device();
  device->data_id_ = unit.data_id;
  Json::Value line(Json::objectValue);
  line["port"] = options.port;
  line["reply_timeout_ms"] = options.reply_timeout_ms;
  if (device->Init(std::weak_ptr<SMDController>{}, unit.address, line) != 0)
    throw BenchError(ExitStatus::kPort, "the device refused its line configuration");
  const int setting = device->InitSetting(settings);
  if (setting != 0) report.note("InitSetting returned " + std::to_string(setting));
  device->baud_rate_ = options.baud;
  if (device->OpenPort() != 0)
    throw BenchError(ExitStatus::kPort, port_does_not_open(options.port));
  return device;
}

std::uint32_t device_id_of(const Record& record) {
  std::uint32_t id = 0;
  for (int i = 3; i >= 0; --i) id = id << 8 | record[static_cast<std::size_t>(i)];
  return id;
}

// The unit's history: its last record, if it is this unit's, for the reload, and the writer.
// Refuses (BenchError kFile) a file that is not this unit's history, before anything goes out.
std::unique_ptr<HistoryWriter> open_history(const Options& options, const UnitPlan& unit,
                                            Report& report, std::optional<Record>& cached) {
  const std::string& path = unit.history;
  if (path.empty()) return nullptr;
  const HistoryContents contents = read_history(path, HistoryFormat::kWithHeader);
  auto writer = std::make_unique<HistoryWriter>(
      path, HistoryHeader{unit.data_id, unit.address, options.port});
  if (contents.torn_bytes != 0)
    report.note("history " + path + ": a torn record of " + std::to_string(contents.torn_bytes) +
                " bytes at its end is cut off");
  if (contents.has_header &&
      (contents.header.port != options.port || contents.header.address != unit.address))
    report.note("history " + path + " was begun on port " + contents.header.port + ", address " +
                std::to_string(contents.header.address) + "; this run polls port " +
                options.port + ", address " + std::to_string(unit.address));
  if (contents.records.empty()) return writer;
  const Record& last = contents.records.back();
  if (device_id_of(last) != unit.data_id) {
    report.note("history " + path + ": its last record is of device_id " +
                std::to_string(device_id_of(last)) + ", not " + std::to_string(unit.data_id) +
                "; it is not reloaded");
    return writer;
  }
  cached = last;
  return writer;
}

// One unit on the line and what the run keeps of it.
struct BusUnit {
  UnitPlan plan;
  std::optional<Record> cached;
  std::unique_ptr<HistoryWriter> history;
  std::unique_ptr<SMDSPDevice> device;
  std::unique_ptr<ScenarioRecorder> recorder;
  std::unique_ptr<BenchSession> session;
};

// Back-off of the reopening: the first try soon, later ones no more often than this.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 2000;
constexpr int kStopCheckMs = 50;

// Opens the port again after it failed: closes it, says so, tries with a growing pause until
// it opens (the device is there and opens) or the run is stopped. Returns false when stopped.
bool reopen(SMDSPDevice& device, const Options& options, Report& report, PortLock& lock) {
  device.ClosePort();
  report.set_address(-1);
  report.note("port " + options.port + " lost; opening it again");
  const auto lost_at = Clock::now();
  for (int pause_ms = kFirstRetryMs;; pause_ms = std::min(pause_ms * 2, kLongestRetryMs)) {
    const auto until = Clock::now() + std::chrono::milliseconds(pause_ms);
    while (Clock::now() < until) {
      if (tools::stop_requested()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
    // A missing device is not tried, so that the host's open does not tell of it every time.
    if (access(options.port.c_str(), F_OK) != 0 || device.OpenPort() != 0) continue;
    lock.relock_device();
    const auto gone_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost_at).count();
    report.note("port " + options.port + " is back after " + std::to_string(gone_ms) + " ms");
    return true;
  }
}

}  // namespace

// The plug-in named on the command line: the kar.so of this build when none is named, a bare
// file name in the current folder (dlopen would search the library path for it).
std::string plugin_path(const Options& options) {
  if (options.plugin.empty()) return default_plugin();
  if (options.plugin.find('/') == std::string::npos) return "./" + options.plugin;
  return options.plugin;
}

ExitStatus run_bench(const Options& options) {
  std::optional<ControlRequest> request;
  if (options.command == Command::kControl) request = parse_control(options.control_words, options);
  const long rounds = options.rounds >= 0 ? options.rounds
                      : request           ? options.control_after + 1
                                          : -1;  // until stopped
  if (request && rounds >= 0 && options.control_after > rounds)
    throw BenchError(ExitStatus::kUsage, "--control-after is beyond --rounds");

  const FieldMap fields = FieldMap::load(options.fields_file);
  std::unique_ptr<Report> report = options.json  ? make_json_report(json_stream(), fields)
                                   : options.brief ? make_brief_report(stdout, fields)
                                                   : make_text_report(stdout, fields);
  if (options.verbose) standin::set_frame_trace(options.json ? stderr : stdout, true);
  tools::install_stop_handlers();
  std::signal(SIGXFSZ, SIG_IGN);  // a file over its size limit is a write error, not the end

  const Json::Value settings = read_settings(options.settings_file);
  if (request) request->b_mode = reporting_mode(settings);
  const Plugin plugin(plugin_path(options));
  std::string lock_note;
  PortLock lock(options.port, options.lock_dir, lock_note);
  if (!lock_note.empty()) report->note(lock_note);

  const bool bus = options.addresses.size() > 1;
  std::vector<BusUnit> units;
  for (const UnitPlan& plan : unit_plans(options)) {
    BusUnit unit;
    unit.plan = plan;
    report->set_address(bus ? static_cast<int>(plan.address) : -1);
    unit.history = open_history(options, plan, *report, unit.cached);
    units.push_back(std::move(unit));
  }
  for (BusUnit& unit : units) {
    unit.device = configured_device(plugin, options, unit.plan, settings, *report);
    if (!unit.plan.record_file.empty())
      unit.recorder = std::make_unique<ScenarioRecorder>(unit.plan.record_file);
    unit.session = std::make_unique<BenchSession>(
        *unit.device, options.reply_timeout_ms, *report, unit.history.get(), unit.recorder.get(),
        bus ? static_cast<int>(unit.plan.address) : -1);
  }
  auto report_summaries = [&] {
    for (BusUnit& unit : units) unit.session->report_summary(tools::stop_requested());
  };
  BenchSession& first = *units.front().session;
  ExitStatus status = ExitStatus::kOk;
  try {
    for (BusUnit& unit : units)
      if (unit.cached && unit.session->reload(*unit.cached) != 1)
        report->note("history " + unit.plan.history + ": LoadFromCache refused the last record");
    long round = 0;
    auto next_start = Clock::now();
    for (;;) {
      if (request && round == options.control_after && first.control(*request) != kOutcomeDone)
        status = ExitStatus::kNotCarriedOut;
      if ((rounds >= 0 && round >= rounds) || tools::stop_requested()) break;
      try {
        first.idle_until(next_start);
        if (tools::stop_requested()) break;
        next_start = Clock::now() + std::chrono::milliseconds(options.interval_ms);
        ++round;
        for (BusUnit& unit : units) unit.session->poll_round(round);
      } catch (const BenchError& error) {
        if (error.status() != ExitStatus::kPort || !options.reconnect ||
            options.command != Command::kPoll)
          throw;
        if (!reopen(first.device(), options, *report, lock)) break;
        next_start = Clock::now();
      }
    }
  } catch (const BenchError&) {
    report_summaries();
    throw;
  }
  report_summaries();
  long rounds_done = 0;  // ran to their end: a round cut by a stop is not held against the unit
  long published = 0;
  for (const BusUnit& unit : units) {
    rounds_done += unit.session->summary().rounds - unit.session->summary().interrupted;
    published += unit.session->summary().published;
  }
  if (status == ExitStatus::kOk && rounds_done > 0 && published == 0) status = ExitStatus::kNoRound;
  // A poll until stopped ends so normally; one of --rounds stopped early did not do its work.
  const bool cut_short =
      options.rounds >= 0 && rounds_done < static_cast<long>(units.size()) * options.rounds;
  if (status == ExitStatus::kOk && tools::stop_requested() && cut_short)
    status = ExitStatus::kInterrupted;
  return status;
}
