#include "tools/kar_bench/commands/commands.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <json/value.h>

#include "host/smdsp_device.h"
#include "tools/kar_bench/session/bench_session.h"
#include "tools/kar_bench/cli/control_command.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/session/plugin.h"
#include "tools/kar_bench/session/plugin_stdout.h"
#include "tools/kar_bench/session/port_lock.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/kar_bench/files/scenario_recorder.h"
#include "tools/common/json_file.h"
#include "tools/common/replace_file.h"
#include "tools/common/stop_signal.h"
#include "yd1363_line/frame_trace.h"

namespace bench {

namespace {

// A new device from the plug-in, configured as the host does: identifier, line, settings,
// then the port opened at --baud (the devices of one port share its line). Throws BenchError
// for a line or port that cannot be had.
std::unique_ptr<SMDSPDevice> configured_device(const Plugin& plugin, const Options& options,
                                               const UnitPlan& unit, const Json::Value& settings,
                                               EventSink& report, PluginStdout& plugin_out) {
  std::unique_ptr<SMDSPDevice> device = plugin.create_device();
  device->data_id_ = unit.data_id;
  Json::Value line(Json::objectValue);
  line["port"] = options.port;
  line["reply_timeout_ms"] = options.reply_timeout_ms;
  if (device->Init(std::weak_ptr<SMDController>{}, unit.address, line) != 0)
    throw BenchError(ExitStatus::kPort, "the device refused its line configuration");
  const int setting = device->InitSetting(settings);
  report.plugin_lines(static_cast<int>(unit.address), plugin_out.take());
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

// The unit's history, begun where there is none: its last record, if it is this unit's, for
// the reload, and the writer. Refuses (BenchError kFile) a file that is not this unit's history.
std::unique_ptr<HistoryWriter> open_history(const Options& options, const UnitPlan& unit,
                                            EventSink& report, std::optional<Record>& cached) {
  const std::string& path = unit.history;
  if (path.empty()) return nullptr;
  const HistoryContents contents = read_history(path, HistoryFormat::kWithHeader);
  auto writer = std::make_unique<HistoryWriter>(
      path, HistoryHeader{unit.data_id, unit.address, options.port});
  if (contents.torn_bytes != 0)
    report.note("history " + path + ": a torn record of " + std::to_string(contents.torn_bytes) +
                " bytes at its end is cut off");
  // The writer took it as this unit's (device id and address); another port is only a note.
  if (contents.has_header && contents.header.port != options.port)
    report.note("history " + path + " was begun on port " + contents.header.port +
                "; this run polls port " + options.port);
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

// Refuses, before anything goes out, an output on an input or two outputs on one file (exit 2),
// and a --record file that would replace what is not a scenario (exit 6, unless --overwrite;
// a history never) or cannot be written.
void check_outputs(const Options& options, const std::vector<UnitPlan>& plans) {
  struct Output {
    std::string what;
    std::string path;
  };
  std::vector<Output> outputs;
  const bool bus = plans.size() > 1;
  for (const UnitPlan& plan : plans) {
    const std::string of = bus ? " of address " + std::to_string(plan.address) : "";
    if (!plan.history.empty()) outputs.push_back({"the history" + of, plan.history});
    if (!plan.record_file.empty()) outputs.push_back({"the scenario" + of, plan.record_file});
  }
  const std::vector<tools::RunInput> inputs{{"the settings file it reads", options.settings_file},
                                            {"the field map it reads", options.fields_file}};
  for (const Output& output : outputs)
    if (const tools::RunInput* input = tools::input_named(output.path, inputs))
      throw BenchError(ExitStatus::kUsage, output.path + " would be both " + output.what +
                                               " and " + input->what +
                                               "; give each output a file of its own");
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (tools::same_file(outputs[i].path, outputs[j].path))
        throw BenchError(ExitStatus::kUsage, outputs[j].path + " would be both " +
                                                 outputs[i].what + " and " + outputs[j].what +
                                                 "; give each output a file of its own");
  for (const UnitPlan& plan : plans) {
    if (plan.record_file.empty()) continue;
    const std::string problem = tools::output_problem(plan.record_file, "a kar-sim scenario",
                                                      is_scenario_text, options.overwrite);
    if (!problem.empty())
      throw BenchError(ExitStatus::kFile, "scenario " + plan.record_file + " " + problem);
  }
}

}  // namespace

void check_poll_outputs(const Options& options) {
  const std::vector<UnitPlan> plans = unit_plans(options);
  check_outputs(options, plans);
  for (const UnitPlan& plan : plans)
    if (!plan.history.empty())
      check_history_output(plan.history, {plan.data_id, plan.address, options.port});
}

namespace {

// True when the document is a field map: an object whose every member is named after an
// element of the record ("analog[0]"), as no settings document is.
bool is_field_map(const Json::Value& document) {
  if (!document.isObject() || document.empty()) return false;
  const std::vector<unsigned char> zero(kRecordSize, 0);
  std::set<std::string> elements;
  for (const RecordField& field : record_fields(zero.data())) elements.insert(field.name);
  for (const std::string& name : document.getMemberNames())
    if (elements.count(name) == 0) return false;
  return true;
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
// While the port is lost, a note this often says so.
constexpr int kOutageNoteMs = 3000;

// Opens the port again after it failed: closes it, says so, tries with a growing pause until
// it opens (the device is there and opens) or the run is stopped, saying every few seconds
// that it still tries. Counts the outage and its time in line. Returns false when stopped.
bool reopen(SMDSPDevice& device, const Options& options, EventSink& report, PortLock& lock,
            LineSummary& line) {
  device.ClosePort();
  report.set_address(-1);
  report.note("port " + options.port + " lost; opening it again");
  ++line.outages;
  const auto lost_at = Clock::now();
  auto gone_ms = [&] {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost_at).count());
  };
  auto next_note = lost_at + std::chrono::milliseconds(kOutageNoteMs);
  for (int pause_ms = kFirstRetryMs;; pause_ms = std::min(pause_ms * 2, kLongestRetryMs)) {
    const auto until = Clock::now() + std::chrono::milliseconds(pause_ms);
    while (Clock::now() < until) {
      if (Clock::now() >= next_note) {
        next_note += std::chrono::milliseconds(kOutageNoteMs);
        char every[16];
        std::snprintf(every, sizeof every, "%.1f", pause_ms / 1000.0);
        report.note("port " + options.port + " lost for " + std::to_string(gone_ms() / 1000) +
                    " s; trying to open it again every " + every + " s; Ctrl-C stops");
      }
      if (tools::stop_requested()) {
        const long gone = gone_ms();
        line.outage_ms += gone;
        line.stopped_in_outage = true;
        report.note("stopped while port " + options.port + " was lost (for " +
                    std::to_string(gone) + " ms); it had not come back");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
    // A missing device is not tried, so that the host's open does not tell of it every time.
    if (access(options.port.c_str(), F_OK) != 0 || device.OpenPort() != 0) continue;
    lock.relock_device();
    const long gone = gone_ms();
    line.outage_ms += gone;
    report.note("port " + options.port + " is back after " + std::to_string(gone) + " ms");
    return true;
  }
}

}  // namespace

Json::Value read_settings(const std::string& path) {
  Json::Value settings(Json::objectValue);
  if (path.empty()) return settings;
  std::string error;
  if (tools::read_json_file(path, settings, error) != tools::JsonProblem::kNone)
    throw BenchError(ExitStatus::kDocument, "settings file " + path + " " + error);
  if (is_field_map(settings))
    throw BenchError(ExitStatus::kDocument,
                     "settings file " + path + " is a field map (it names record elements), not "
                     "a settings document; a field map goes with --fields");
  return settings;
}

ExitStatus run_bench(const Options& options) { return run_bench(options, nullptr); }

ExitStatus run_bench(const Options& options, RoundWatcher* watcher) {
  // First, so that nothing the plug-in writes reaches the standard output unmarked.
  PluginStdout plugin_out;
  const Json::Value settings = read_settings(options.settings_file);
  std::optional<ControlCommand> request;
  if (options.command == Command::kControl)
    request = parse_control(options.control_words, options, reporting_mode(settings));
  const long rounds = options.rounds >= 0 ? options.rounds
                      : request           ? options.control_after + 1
                                          : -1;  // until stopped
  if (request && rounds >= 0 && options.control_after > rounds)
    throw BenchError(ExitStatus::kUsage, "--control-after is beyond --rounds");

  const FieldMap fields = load_field_map(options.fields_file);
  std::unique_ptr<EventSink> report = make_sink(plugin_out.out(), fields, sink_view(options));
  if (watcher) report = watcher->watch(std::move(report));
  if (options.verbose) yd1363::set_frame_trace(options.json ? stderr : plugin_out.out(), true);
  tools::install_stop_handlers();
  std::signal(SIGXFSZ, SIG_IGN);  // a file over its size limit is a write error, not the end

  const std::vector<UnitPlan> plans = unit_plans(options);
  check_outputs(options, plans);
  const Plugin plugin(plugin_path(options.plugin));
  report->plugin_lines(-1, plugin_out.take());
  const std::unique_ptr<PortLock> lock = hold_port(options.port, options.lock_dir);

  const bool bus = options.addresses.size() > 1;
  std::vector<BusUnit> units;
  // A file that is not this unit's history is refused before anything goes out; a history is
  // begun only once the port is open, so that a port that does not open leaves none.
  for (const UnitPlan& plan : plans) {
    if (!plan.history.empty())
      check_history_output(plan.history, {plan.data_id, plan.address, options.port});
    BusUnit unit;
    unit.plan = plan;
    units.push_back(std::move(unit));
  }
  for (BusUnit& unit : units) {
    report->set_address(bus ? static_cast<int>(unit.plan.address) : -1);
    unit.device = configured_device(plugin, options, unit.plan, settings, *report, plugin_out);
  }
  for (BusUnit& unit : units) {
    report->set_address(bus ? static_cast<int>(unit.plan.address) : -1);
    unit.history = open_history(options, unit.plan, *report, unit.cached);
    if (!unit.plan.record_file.empty())
      unit.recorder = std::make_unique<ScenarioRecorder>(unit.plan.record_file);
    SessionParts parts;
    parts.history = unit.history.get();
    parts.recorder = unit.recorder.get();
    parts.plugin_out = &plugin_out;
    parts.address = static_cast<int>(unit.plan.address);
    parts.bus = bus;
    unit.session = std::make_unique<BenchSession>(*unit.device, options.reply_timeout_ms,
                                                  *report, parts);
  }
  LineSummary line;
  line.port = options.port;
  // The line's summary first, so that the units' summaries end the run as they always did.
  auto report_summaries = [&] {
    for (BusUnit& unit : units) unit.session->finish_rounds(tools::stop_requested());
    for (BusUnit& unit : units) {
      const RunSummary& summary = unit.session->summary();
      // A round cut by a stop is not held against the unit.
      if (summary.rounds - summary.interrupted > 0 && summary.published == 0)
        line.silent.push_back(static_cast<int>(unit.plan.address));
    }
    report->set_address(-1);
    report->line_summary(line);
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
      // One cut off by a stop, or whose answer never came, ends as what ended the run does.
      if (request && round == options.control_after && first.control(*request) != kOutcomeDone &&
          first.summary().controls_unknown == 0 && !tools::stop_requested())
        status = ExitStatus::kNotCarriedOut;
      if ((rounds >= 0 && round >= rounds) || tools::stop_requested()) break;
      try {
        const auto planned = next_start;
        first.idle_until(next_start);
        if (tools::stop_requested()) break;
        next_start = Clock::now() + std::chrono::milliseconds(options.interval_ms);
        ++round;
        if (watcher) watcher->round_starts(round, Clock::now() - planned);
        for (BusUnit& unit : units) unit.session->poll_round(round);
        if (watcher) watcher->round_done(round, true);
      } catch (const BenchError& error) {
        if (error.status() != ExitStatus::kPort || !options.reconnect ||
            (options.command != Command::kPoll && options.command != Command::kLive))
          throw;
        if (watcher) watcher->round_done(round, false);
        if (!reopen(first.device(), options, *report, *lock, line)) break;
        next_start = Clock::now();
      }
    }
  } catch (const BenchError&) {
    report_summaries();
    throw;
  }
  report_summaries();
  if (tools::stop_requested() && line.stopped_in_outage)
    return tools::stop_status(true, rounds < 0);
  // A setpoint acknowledged and not seen ranks with one not carried out.
  if (status == ExitStatus::kOk && first.summary().controls_not_seen > 0)
    status = ExitStatus::kNotSeen;
  // A unit that published nothing is the run's verdict, also when the run was stopped.
  if (status == ExitStatus::kOk && !line.silent.empty()) status = ExitStatus::kNothingFound;
  // A poll until stopped ends so normally; one of --rounds (or a control request) stopped early
  // did not do its work.
  long rounds_done = 0;
  for (const BusUnit& unit : units)
    rounds_done += unit.session->summary().rounds - unit.session->summary().interrupted;
  const bool cut_short = rounds >= 0 && rounds_done < static_cast<long>(units.size()) * rounds;
  if (status == ExitStatus::kOk && tools::stop_requested())
    status = tools::stop_status(false, !cut_short);
  return status;
}

}  // namespace bench
