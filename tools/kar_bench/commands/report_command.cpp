// The report is made of kar-bench's own commands: each part (the probe of one unit, the poll
// of the line, the decoding of one history) runs as it does with --json, in a child process
// whose events come through a pipe, so that the report reads the record nowhere else. The
// parts' events, each tagged with the index of the unit it is about ("unit"), and a head and a
// tail of the report's own go as they come, JSON lines through a pipe, to kar-report.py (beside
// kar-bench), which renders them into the HTML file with jinja2: nothing is gathered in a file
// but the page. What the page shows of the records is gathered here, not by the renderer
// (views/unit_gathering.h): a history's part gathers its records itself and hands on one
// "gathered" event, and the poll's records, alarms and lost rounds are gathered as they pass.
#include "tools/kar_bench/commands/report_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <json/reader.h>
#include <json/value.h>

#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/events.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/files/history_header.h"
#include "tools/kar_bench/session/loaded_object.h"
#include "tools/kar_bench/session/plugin.h"
#include "tools/kar_bench/commands/python_helper.h"
#include "tools/kar_bench/commands/tied_child.h"
#include "tools/kar_bench/commands/scan_probe.h"
#include "tools/kar_bench/views/unit_gathering.h"
#include "tools/common/compact_json.h"
#include "tools/common/file_kinds.h"
#include "tools/common/input_file.h"
#include "tools/common/replace_file.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr char kRenderer[] = "kar-report.py";
constexpr char kRendererPackages[] =
    "python3-jinja2 python3-matplotlib python3-fonttools fonts-wqy-microhei";
constexpr long kReportRounds = 10;
constexpr int kNoUnit = -1;

// Files of the run's own beside the report (the rendered page), which no
// exit leaves behind.
class WorkFiles {
 public:
  explicit WorkFiles(const std::string& report) : files_(report) {}
  std::string make() {
    std::string name = files_.make();
    if (name.empty())
      throw BenchError(ExitStatus::kFile, "no file can be made beside the report: " +
                                              std::string(std::strerror(errno)));
    return name;
  }

 private:
  tools::UnnamedFiles files_;
};

// Refuses, before anything goes out, an output path that is an input of the run (exit 2), is
// not a file, or (unless overwrite) a file that is not a report of kar-bench: it is left as it
// is.
void check_output(const Options& options) {
  const std::string& path = options.output_file;
  std::vector<tools::RunInput> inputs{{"the field map it reads", options.fields_file},
                                      {"the settings file it reads", options.settings_file}};
  for (const std::string& file : options.report_files)
    inputs.push_back({"a history it reports", file});
  if (const tools::RunInput* input = tools::input_named(path, inputs))
    throw BenchError(ExitStatus::kUsage, "report -o " + path + " is " + input->what +
                                             "; give the report a file of its own");
  const std::string problem = tools::output_problem(path, "a kar-bench report",
                                                    tools::is_marked_report, options.overwrite);
  if (!problem.empty()) throw BenchError(ExitStatus::kFile, "report file " + path + " " + problem);
}

// Local time as "2026-12-18 10:30:05 +0100".
std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

// Which unit a part's events are about: one for all (fixed: the part tags its lines itself and
// writes them straight to the renderer), or told by each line, which passes through here.
struct UnitOf {
  int fixed = kNoUnit;
  std::function<int(const Json::Value&)> by_line;  // when set, fixed is not
};

// A part's note of its port: lost, still lost, back, stopped while lost.
bool is_port_note(const std::string& text) {
  return text.rfind("port ", 0) == 0 || text.rfind("stopped while port ", 0) == 0;
}

// The events of the report, one JSON object a line, on their way to the renderer.
class EventStream {
 public:
  explicit EventStream(std::FILE* out) : out_(out) {}
  int fd() const { return out_ != nullptr ? fileno(out_) : -1; }

  void write(const Json::Value& line) { put(tools::compact_json(line)); }

  // From now on the records, alarms and lost rounds of a unit are gathered here rather than
  // passed on (a live poll's), until end_gathering() hands on what was gathered.
  void gather() { gathering_.emplace(); }
  void end_gathering() {
    if (!gathering_) return;
    for (const std::string& line : gathering_->lines()) put(line);
    gathering_.reset();
  }

  // One line a part wrote, with the unit unit_of gives it (none for kNoUnit). A line that is
  // not a JSON object is a fault of the part: it ends the report, as it would lose what the
  // line says.
  void take(const std::string& text, const std::function<int(const Json::Value&)>& unit_of) {
    Json::Value line;
    std::string error;
    std::istringstream stream(text);
    if (!Json::parseFromStream(reader_, stream, &line, &error) || !line.isObject())
      throw BenchError(ExitStatus::kUnexpected, "a part of the report wrote a line that is "
                                                "not an event: " + text);
    const int unit = unit_of(line);
    if (unit != kNoUnit && gathering_ && gathering_->take(line, unit)) return;
    if (unit != kNoUnit) line["unit"] = unit;
    // What the line goes through is for the technician too, not only for the page.
    if (line[event::kKey] == event::kNote && is_port_note(line["text"].asString()))
      std::fprintf(stderr, "report: %s\n", line["text"].asCString());
    write(line);
  }

 private:
  // A renderer that ended early fails the writes; its status tells why.
  void put(const std::string& text) {
    if (out_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
  }

  std::FILE* out_;
  Json::CharReaderBuilder reader_;
  std::optional<EventGatherings> gathering_;
};

// What a part came to: the status it ended with, and whether that ended the report.
struct PartEnd {
  int status = 0;
  bool fatal = false;  // a failure of the line, the plug-in, a file: no later part can do better
};

// Hands each whole line that comes on fd to events, until the writer closes it. A stop meant
// for kar-bench alone (a SIGTERM to its process id) is passed on to pid, so that the part ends
// as the command would; Ctrl-C at a terminal reaches both anyway.
void pass_lines(int fd, pid_t pid, EventStream& events,
                const std::function<int(const Json::Value&)>& unit_of) {
  constexpr int kStopCheckMs = 50;
  std::string pending;
  char buffer[1 << 16];
  bool passed_on = false;
  for (;;) {
    if (tools::stop_requested() && !passed_on) passed_on = kill(pid, SIGTERM) == 0;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kStopCheckMs) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      events.take(pending.substr(start, end - start), unit_of);
    pending.erase(0, start);
  }
  if (!pending.empty()) events.take(pending, unit_of);
}

// Runs part in a child process with its stdout on a pipe whose lines go to events (or on
// events itself, for a part of a fixed unit), as the command does with --json. A BenchError
// ends the child with its status and an "error" event.
PartEnd run_part(EventStream& events, const UnitOf& unit_of,
                 const std::function<ExitStatus()>& part) {
  int ends[2] = {-1, events.fd()};
  if (unit_of.by_line && pipe2(ends, O_CLOEXEC) != 0)
    throw BenchError(ExitStatus::kUnexpected, "cannot start a part of the report");
  // A part stops as the command would when kar-bench ends, however it ends (SIGKILL too).
  const pid_t pid = fork_tied_child(static_cast<int>(ExitStatus::kInterrupted));
  if (pid < 0) throw BenchError(ExitStatus::kUnexpected, "cannot start a part of the report");
  if (pid == 0) {
    // The events' own descriptor: a part points stdout elsewhere while it catches the
    // plug-in's lines, and its error event must reach the pipe whatever stdout is then.
    if (ends[0] >= 0) close(ends[0]);
    const int out = dup(ends[1]);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(static_cast<int>(ExitStatus::kUnexpected));
    int status = 0;
    std::string failure;
    try {
      status = static_cast<int>(part());
    } catch (const BenchError& error) {
      status = static_cast<int>(error.status());
      failure = error.what();
    } catch (const std::exception& error) {
      status = static_cast<int>(ExitStatus::kUnexpected);
      failure = error.what();
    }
    std::fflush(nullptr);
    if (!failure.empty()) {
      std::fprintf(stderr, "kar-bench: %s\n", failure.c_str());
      Json::Value line = event_line(event::kError);
      line["text"] = failure;
      line["status"] = status;
      if (unit_of.fixed != kNoUnit) line["unit"] = unit_of.fixed;
      const std::string text = tools::compact_json(line) + "\n";
      if (write(out, text.data(), text.size()) < 0)
        status = static_cast<int>(ExitStatus::kUnexpected);
    }
    _exit(status);
  }
  if (unit_of.by_line) {
    close(ends[1]);
    try {
      pass_lines(ends[0], pid, events, unit_of.by_line);
    } catch (...) {
      close(ends[0]);
      kill(pid, SIGTERM);
      tools::wait_passing_on_stop(pid, false);
      throw;
    }
    close(ends[0]);
  }
  const int status = tools::wait_passing_on_stop(pid, false);
  if (status < 0) throw BenchError(ExitStatus::kUnexpected, "lost a part of the report");
  PartEnd end;
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : static_cast<int>(ExitStatus::kUnexpected);
  // A unit that answers badly is what the report tells of; anything else ends it.
  end.fatal = end.status != static_cast<int>(ExitStatus::kOk) &&
              end.status != static_cast<int>(ExitStatus::kNotCarriedOut) &&
              end.status != static_cast<int>(ExitStatus::kNothingFound);
  return end;
}

// The head of a history file, for the unit's heading; false when it has none to read.
bool history_head(const std::string& path, HistoryHeader& header) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(kHistoryHeaderFixed + 255);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string error;
  return parse_history_header(bytes.data(), static_cast<std::size_t>(in.gcount()), header,
                              error) != 0;
}

// Options for a part: those given, with the part's command and JSON lines.
Options part_options(const Options& given, Command command) {
  Options options = given;
  options.report_part = true;
  options.command = command;
  options.json = true;
  options.brief = false;
  options.csv = false;
  return options;
}

// The report's head: what ran, where and with what.
Json::Value report_head(const Options& options, bool live) {
  Json::Value head = event_line(event::kReport);
  head["live"] = live;
  head["site"] = options.site;
  head["started"] = now_text();
  head["bench"] = version_text();
  head["fields"] = options.fields_file;
  if (live) {
    head["port"] = options.port;
    head["baud"] = options.baud;
    head["rounds"] = static_cast<Json::Int64>(options.rounds);
    head["with_control"] = options.with_control;
    head["settings"] = options.settings_file;
    head["reply_timeout_ms"] = options.reply_timeout_ms;
  }
  return head;
}

// The live parts: a probe of each unit, then the poll of the line. Returns the first fatal
// status, or the last part's.
int live_parts(const Options& options, const std::string& plugin, EventStream& events) {
  const std::vector<UnitPlan> units = unit_plans(options);
  for (std::size_t i = 0; i < units.size(); ++i) {
    Json::Value unit = event_line(event::kReportUnit);
    unit["unit"] = static_cast<int>(i);
    unit["address"] = units[i].address;
    unit["data_id"] = units[i].data_id;
    unit["port"] = options.port;
    unit["baud"] = options.baud;
    unit["history"] = units[i].history;
    events.write(unit);
  }
  auto same_unit = [](int unit) {
    UnitOf unit_of;
    unit_of.by_line = [unit](const Json::Value&) { return unit; };
    return unit_of;
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (tools::stop_requested()) return static_cast<int>(ExitStatus::kInterrupted);
    std::fprintf(stderr, "report: probing the unit at address %u\n", units[i].address);
    Options probe = part_options(options, Command::kProbe);
    probe.addresses = {units[i].address};
    const PartEnd end = run_part(events, same_unit(static_cast<int>(i)),
                                 [&] { return probe_unit(probe, plugin); });
    if (end.fatal) return end.status;
  }
  if (tools::stop_requested()) return static_cast<int>(ExitStatus::kInterrupted);
  std::fprintf(stderr, "report: polling %ld rounds\n", options.rounds);
  Options poll = part_options(options, Command::kPoll);
  poll.control_words.clear();
  // On a bus each event of a unit names its address; the others are the line's.
  UnitOf by_address;
  by_address.by_line = [&](const Json::Value& line) {
    if (units.size() == 1) return 0;
    if (!line.isMember("address")) return kNoUnit;
    for (std::size_t i = 0; i < units.size(); ++i)
      if (line["address"].asUInt() == units[i].address) return static_cast<int>(i);
    return kNoUnit;
  };
  events.gather();
  const int status = run_part(events, by_address, [&] { return run_bench(poll); }).status;
  events.end_gathering();
  return status;
}

// The parts of a report of history files: each file decoded.
int history_parts(const Options& options, EventStream& events) {
  int status = 0;
  for (std::size_t i = 0; i < options.report_files.size(); ++i) {
    if (tools::stop_requested()) return static_cast<int>(ExitStatus::kInterrupted);
    const std::string& file = options.report_files[i];
    Json::Value unit = event_line(event::kReportUnit);
    unit["unit"] = static_cast<int>(i);
    unit["file"] = file;
    HistoryHeader header;
    if (!options.raw && history_head(file, header)) {
      unit["address"] = header.address;
      unit["data_id"] = header.device_id;
      unit["port"] = header.port;
    }
    events.write(unit);
    Options decode = part_options(options, Command::kDecode);
    decode.decode_file = file;
    decode.report_unit = static_cast<int>(i);
    UnitOf this_unit;
    this_unit.fixed = static_cast<int>(i);
    const PartEnd end = run_part(events, this_unit, [&] { return decode_history(decode); });
    if (end.fatal) return end.status;
    status = end.status;
  }
  return status;
}

// The report's exit status: the parts' own when one failed (not a unit that answers badly,
// which the report tells of), else whether every unit was fit.
ExitStatus report_status(int parts, int rendered, bool live) {
  if (parts != 0 && parts != static_cast<int>(ExitStatus::kNotCarriedOut) &&
      parts != static_cast<int>(ExitStatus::kNothingFound))
    return static_cast<ExitStatus>(parts);
  if (!live) return ExitStatus::kOk;
  return rendered == kHelperNotFit ? ExitStatus::kNotCarriedOut : ExitStatus::kOk;
}

// What to do when the page cannot be written: a live run's histories are whole, and a report
// of them makes the page again.
std::string remake_hint(const Options& options) {
  std::vector<std::string> histories = options.report_files;
  if (options.report_files.empty())
    for (const UnitPlan& unit : unit_plans(options))
      if (!unit.history.empty()) histories.push_back(unit.history);
  if (histories.empty()) return "; make room and run the report again";
  std::string files;
  for (const std::string& history : histories) files += " " + history;
  return std::string("; make room, then ") +
         (options.report_files.empty() ? "the histories this run kept are whole, and " : "") +
         "kar-bench report -o " + options.output_file + files + " makes the page again";
}

// Puts the rendered page in place: over an earlier report when the run did its work (ended 0
// or 1); otherwise at the name only when nothing is there, and beside an earlier one else, so
// that a failed or stopped run never costs a good report. Prints where it went.
void put_report(const Options& options, const std::string& page, ExitStatus status) {
  const std::string& path = options.output_file;
  const bool done = status == ExitStatus::kOk || status == ExitStatus::kNotCarriedOut;
  if (done || tools::file_kind(path) == tools::FileKind::kMissing) {
    if (tools::replace_file(path, page) != tools::Replaced::kDone)
      throw BenchError(ExitStatus::kFile, "report file " + path + " cannot be written: " +
                                              tools::write_failure_words(path, errno) +
                                              remake_hint(options));
    std::printf("report written to %s\n", path.c_str());
    return;
  }
  const std::string beside = tools::write_beside(path, "incomplete", page);
  if (beside.empty())
    throw BenchError(ExitStatus::kFile, "report file " + path + ": the report of this run "
                                        "cannot be written beside it: " +
                                        tools::write_failure_words(path, errno) +
                                        remake_hint(options));
  std::printf("report written to %s\n", beside.c_str());
  std::fprintf(stderr, "report: the run did not finish (status %d); the earlier report %s is "
                       "left as it was\n", static_cast<int>(status), path.c_str());
}

}  // namespace

ExitStatus write_report(const Options& given) {
  tools::install_stop_handlers();
  Options options = given;
  if (options.rounds < 0) options.rounds = kReportRounds;
  const bool live = options.report_files.empty();
  check_output(options);
  if (live) check_poll_outputs(part_options(options, Command::kPoll));  // before the probes
  load_field_map(options.fields_file);  // refused now rather than after the run
  const std::string renderer = python_helper(kRenderer, kRendererPackages);
  const int checked = run_python_helper(renderer, {"--check"});
  if (checked == kHelperMissingModule)
    throw BenchError(ExitStatus::kUnexpected,
                     std::string("report needs jinja2, matplotlib and fonttools for "
                                 "/usr/bin/python3 and a CJK font (Debian: apt-get install ") +
                         kRendererPackages + ")");
  if (checked == kHelperStopped || tools::stop_requested())
    throw BenchError(ExitStatus::kInterrupted,
                     "stopped before the report began; " + options.output_file + " is as it was");
  if (checked != 0)
    throw BenchError(ExitStatus::kUnexpected,
                     "the report's renderer " + renderer + " does not run (status " +
                         std::to_string(checked) + ")");

  WorkFiles work(options.output_file);
  const std::string html = work.make();
  const std::string unit_lines = work.make();  // each unit's verdict line, for the terminal
  PythonFeed helper(renderer, {"-", html, unit_lines});
  EventStream events(helper.in());
  Json::Value head = report_head(options, live);
  std::string plugin;
  if (live) {
    plugin = plugin_path(options.plugin);
    const Plugin loaded(plugin);  // one that does not load ends the report before it begins
    const LoadedObject object = loaded_object(plugin);
    head["plugin"]["path"] = object.path;
    head["plugin"]["build_id"] = object.build_id;
  }
  events.write(head);
  const int parts = live ? live_parts(options, plugin, events) : history_parts(options, events);
  Json::Value tail = event_line(event::kReportEnd);
  tail["ended"] = now_text();
  tail["interrupted"] = tools::stop_requested();
  events.write(tail);

  // What was gathered is rendered after a stop too (a second one ends the rendering, which
  // then ends as a stop, however the renderer ended). A stop ends the report as a stop, or
  // with the port's status where its port was lost at that moment (the part then ended so).
  const ExitStatus stopped =
      tools::stop_status(parts == static_cast<int>(ExitStatus::kPort), false);
  const int rendered = helper.finish();
  if (rendered == kHelperStopped ||
      (tools::stop_requested() && rendered != 0 && rendered != kHelperNotFit))
    throw BenchError(stopped,
                     "stopped while the report was being rendered; no report was written and " +
                         options.output_file + " is as it was");
  if (rendered == kHelperCannotWrite)
    throw BenchError(ExitStatus::kFile, "report file " + options.output_file +
                                            ": the page cannot be written beside it (the "
                                            "renderer says why above)" +
                                            remake_hint(options));
  if (rendered != 0 && rendered != kHelperNotFit)
    throw BenchError(ExitStatus::kUnexpected,
                     "the report's renderer failed (status " + std::to_string(rendered) + ")");
  std::string text;
  std::string error;
  if (!tools::read_whole_file(html, text, error))
    throw BenchError(ExitStatus::kUnexpected, "the rendered report " + error);
  const ExitStatus status =
      tools::stop_requested() ? stopped : report_status(parts, rendered, live);
  put_report(options, text, status);
  // Each unit's verdict and, beside it, the unit's own state; the units of a run stopped or
  // failed by the bench's own files are not judged, and a run that failed otherwise has none
  // to give.
  if (status != ExitStatus::kOk && status != ExitStatus::kNotCarriedOut &&
      status != ExitStatus::kInterrupted && status != ExitStatus::kFile &&
      !tools::stop_requested())
    return status;
  std::ifstream lines(unit_lines);
  for (std::string line; std::getline(lines, line);) std::printf("%s\n", line.c_str());
  return status;
}

}  // namespace bench
