#include "tools/bench_runner/bench_run.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include <json/reader.h>
#include <json/value.h>

#include "host/smdsp_device.h"
#include "standin_host/line.h"
#include "tools/bench_runner/bench_session.h"
#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/history_file.h"
#include "tools/bench_runner/plugin.h"
#include "tools/bench_runner/report.h"
#include "tools/bench_runner/scenario_recorder.h"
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
// that cannot be read or is not JSON.
Json::Value read_settings(const std::string& path) {
  if (path.empty()) return Json::Value(Json::objectValue);
  std::ifstream in(path);
  if (!in) throw BenchError(ExitStatus::kSettings, "settings file " + path + " cannot be read");
  Json::CharReaderBuilder builder;
  Json::Value settings;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &settings, &errors)) {
    while (!errors.empty() && std::isspace(static_cast<unsigned char>(errors.back())))
      errors.pop_back();
    throw BenchError(ExitStatus::kSettings, "settings file " + path + " is not JSON: " + errors);
  }
  return settings;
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
                                               Report& report) {
  std::unique_ptr<SMDSPDevice> device = plugin.create_device();
  device->data_id_ = options.data_id;
  Json::Value line(Json::objectValue);
  line["port"] = options.port;
  line["reply_timeout_ms"] = options.reply_timeout_ms;
  if (device->Init(std::weak_ptr<SMDController>{}, options.address, line) != 0)
    throw BenchError(ExitStatus::kPort, "the device refused its line configuration");
  const int setting = device->InitSetting(read_settings(options.settings_file));
  if (setting != 0) report.note("InitSetting returned " + std::to_string(setting));
  if (device->OpenPort() != 0)
    throw BenchError(ExitStatus::kPort, "port " + options.port + " does not open");
  return device;
}

// The last whole record of the history file, if any; a torn tail is noted.
std::optional<Record> last_history_record(const std::string& path, Report& report) {
  std::size_t torn = 0;
  const std::vector<Record> records = read_history(path, &torn);
  if (torn != 0)
    report.note("history " + path + ": a torn record of " + std::to_string(torn) +
                " bytes at its end is cut off");
  if (records.empty()) return std::nullopt;
  return records.back();
}

}  // namespace

ExitStatus run_bench(const Options& options) {
  std::optional<ControlRequest> request;
  if (options.command == Command::kControl) request = parse_control(options.control_words);
  const long rounds = options.rounds >= 0 ? options.rounds
                      : request           ? options.control_after + 1
                                          : -1;  // until stopped
  if (request && rounds >= 0 && options.control_after > rounds)
    throw BenchError(ExitStatus::kUsage, "--control-after is beyond --rounds");

  std::unique_ptr<Report> report =
      options.json ? make_json_report(json_stream()) : make_text_report(stdout);
  if (options.verbose) standin::set_frame_trace(options.json ? stderr : stdout);
  tools::install_stop_handlers();

  const Plugin plugin(options.plugin.empty() ? default_plugin()
                                             : options.plugin);
  std::unique_ptr<SMDSPDevice> device = configured_device(plugin, options, *report);

  std::optional<Record> cached;
  std::unique_ptr<HistoryWriter> history;
  if (!options.history.empty()) {
    cached = last_history_record(options.history, *report);
    history = std::make_unique<HistoryWriter>(options.history);
  }
  std::unique_ptr<ScenarioRecorder> recorder;
  if (!options.record_file.empty())
    recorder = std::make_unique<ScenarioRecorder>(options.record_file);

  BenchSession session(*device, options.reply_timeout_ms, *report, history.get(),
                       recorder.get());
  if (cached && session.reload(*cached) != 1)
    report->note("history " + options.history + ": LoadFromCache refused the last record");

  ExitStatus status = ExitStatus::kOk;
  long published = 0;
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
    if (session.poll_round(round)) ++published;
  }
  if (status == ExitStatus::kOk && round > 0 && published == 0) status = ExitStatus::kNoRound;
  return status;
}

ExitStatus decode_history(const Options& options) {
  if (access(options.decode_file.c_str(), F_OK) != 0)
    throw BenchError(ExitStatus::kFile, "history file " + options.decode_file + " does not exist");
  std::unique_ptr<Report> report = options.json ? make_json_report(stdout) : make_text_report(stdout);
  std::size_t torn = 0;
  const std::vector<Record> records = read_history(options.decode_file, &torn);
  long index = 0;
  for (const Record& record : records) report->record(PublishedRecord{"history", ++index, record, {}});
  if (torn != 0)
    report->note("history " + options.decode_file + ": " + std::to_string(torn) +
                 " bytes at its end are not a whole record");
  return ExitStatus::kOk;
}
