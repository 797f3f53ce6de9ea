#include "tools/bench_runner/bench_run.h"

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include <json/value.h>

#include "host/leading_int.h"
#include "host/smdsp_device.h"
#include "standin_host/line.h"
#include "tools/bench_runner/bench_session.h"
#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/history_file.h"
#include "tools/bench_runner/plugin.h"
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
// then the port opened. Throws BenchError for a line or port that cannot be had.
std::unique_ptr<SMDSPDevice> configured_device(const Plugin& plugin, const Options& options,
                                               const Json::Value& settings, Report& report) {
  std::unique_ptr<SMDSPDevice> device = plugin.create_device();
  device->data_id_ = options.data_id;
  Json::Value line(Json::objectValue);
  line["port"] = options.port;
  line["reply_timeout_ms"] = options.reply_timeout_ms;
  if (device->Init(std::weak_ptr<SMDController>{}, options.address, line) != 0)
    throw BenchError(ExitStatus::kPort, "the device refused its line configuration");
  const int setting = device->InitSetting(settings);
  if (setting != 0) report.note("InitSetting returned " + std::to_string(setting));
  if (device->OpenPort() != 0)
    throw BenchError(ExitStatus::kPort, "port " + options.port + " does not open");
  return device;
}

std::uint32_t device_id_of(const Record& record) {
  std::uint32_t id = 0;
  for (int i = 3; i >= 0; --i) id = id << 8 | record[static_cast<std::size_t>(i)];
  return id;
}

// The unit's history: its last record, if it is this unit's, for the reload, and the writer.
// Refuses (BenchError kFile) a file that is not this unit's history, before anything goes out.
std::unique_ptr<HistoryWriter> open_history(const Options& options, Report& report,
                                            std::optional<Record>& cached) {
  const std::string path = history_path(options);
  if (path.empty()) return nullptr;
  const HistoryContents contents = read_history(path, HistoryFormat::kWithHeader);
  auto writer = std::make_unique<HistoryWriter>(
      path, HistoryHeader{options.data_id, options.address, options.port});
  if (contents.torn_bytes != 0)
    report.note("history " + path + ": a torn record of " + std::to_string(contents.torn_bytes) +
                " bytes at its end is cut off");
  if (contents.has_header &&
      (contents.header.port != options.port || contents.header.address != options.address))
    report.note("history " + path + " was begun on port " + contents.header.port + ", address " +
                std::to_string(contents.header.address) + "; this run polls port " +
                options.port + ", address " + std::to_string(options.address));
  if (contents.records.empty()) return writer;
  const Record& last = contents.records.back();
  if (device_id_of(last) != options.data_id) {
    report.note("history " + path + ": its last record is of device_id " +
                std::to_string(device_id_of(last)) + ", not " + std::to_string(options.data_id) +
                "; it is not reloaded");
    return writer;
  }
  cached = last;
  return writer;
}

// The plug-in named on the command line: the kar.so of this build when none is named, a bare
// file name in the current folder (dlopen would search the library path for it).
std::string plugin_path(const Options& options) {
  if (options.plugin.empty()) return default_plugin();
  if (options.plugin.find('/') == std::string::npos) return "./" + options.plugin;
  return options.plugin;
}

}  // namespace

ExitStatus run_bench(const Options& options) {
  std::optional<ControlRequest> request;
  if (options.command == Command::kControl) request = parse_control(options.control_words, options);
  const long rounds = options.rounds >= 0 ? options.rounds
                      : request           ? options.control_after + 1
                                          : -1;  // until stopped
  if (request && rounds >= 0 && options.control_after > rounds)
    throw BenchError(ExitStatus::kUsage, "--control-after is beyond --rounds");

  const FieldMap fields = options.fields_file.empty() ? FieldMap() : FieldMap::load(options.fields_file);
  std::unique_ptr<Report> report = options.json  ? make_json_report(json_stream(), fields)
                                   : options.brief ? make_brief_report(stdout, fields)
                                                   : make_text_report(stdout, fields);
  if (options.verbose) standin::set_frame_trace(options.json ? stderr : stdout);
  tools::install_stop_handlers();
  std::signal(SIGXFSZ, SIG_IGN);  // a file over its size limit is a write error, not the end

  const Json::Value settings = read_settings(options.settings_file);
  if (request) request->b_mode = reporting_mode(settings);
  const Plugin plugin(plugin_path(options));
  std::optional<Record> cached;
  std::unique_ptr<HistoryWriter> history = open_history(options, *report, cached);
  std::unique_ptr<SMDSPDevice> device = configured_device(plugin, options, settings, *report);
  std::unique_ptr<ScenarioRecorder> recorder;
  if (!options.record_file.empty())
    recorder = std::make_unique<ScenarioRecorder>(options.record_file);

  BenchSession session(*device, options.reply_timeout_ms, *report, history.get(),
                       recorder.get());
  ExitStatus status = ExitStatus::kOk;
  try {
    if (cached && session.reload(*cached) != 1)
      report->note("history " + history_path(options) + ": LoadFromCache refused the last record");
    long round = 0;
    auto next_start = Clock::now();
    for (;;) {
      if (request && round == options.control_after &&
          session.control(*request) != kOutcomeDone)
        status = ExitStatus::kNotCarriedOut;
      if ((rounds >= 0 && round >= rounds) || tools::stop_requested()) break;
      session.idle_until(next_start);
      if (tools::stop_requested()) break;
      next_start = Clock::now() + std::chrono::milliseconds(options.interval_ms);
      ++round;
      session.poll_round(round);
    }
  } catch (const BenchError&) {
    report->summary(session.summary());
    throw;
  }
  report->summary(session.summary());
  const RunSummary& done = session.summary();
  if (status == ExitStatus::kOk && done.rounds > 0 && done.published == 0) status = ExitStatus::kNoRound;
  return status;
}

