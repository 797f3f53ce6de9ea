// The report is made of kar-bench's own commands: each part (the probe of one unit, the poll
// of the line, the decoding of one history) runs as it does with --json, in a child process
// whose events go to a file, so that the report reads the record nowhere else. The parts'
// events, each tagged with the index of the unit it is about ("unit"), and a head and a tail
// of the report's own go into one file of JSON lines, which kar-report.py (beside kar-bench)
// renders into the HTML file with jinja2.
#include "tools/bench_runner/report_command.h"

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
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <json/reader.h>
#include <json/value.h>

#include "tools/bench_runner/commands.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/history_header.h"
#include "tools/bench_runner/loaded_object.h"
#include "tools/bench_runner/plugin.h"
#include "tools/bench_runner/python_helper.h"
#include "tools/bench_runner/scan_probe.h"
#include "tools/common/compact_json.h"
#include "tools/common/input_file.h"
#include "tools/common/replace_file.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr char kRenderer[] = "kar-report.py";
constexpr char kRendererPackages[] = "python3-jinja2 python3-matplotlib";
constexpr long kReportRounds = 10;
// The renderer's exit statuses beside 0 (written; every unit fit, or no verdict to give).
constexpr int kRendererMissingModule = 3;
constexpr int kRendererCannotWrite = 4;
constexpr int kRendererNotFit = 5;
// Every report carries it in its head, so that a later report may replace it.
constexpr char kGenerator[] = "<meta name=\"generator\" content=\"kar-bench report\">";
constexpr std::size_t kHeadBytes = 4096;
constexpr int kNoUnit = -1;

// A folder of the run's own, removed with what it holds when the report is done.
class WorkFolder {
 public:
  WorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/kar-report-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw BenchError(ExitStatus::kUnexpected, "cannot make a folder for the report's events");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Refuses, before anything goes out, an output path that is not a file, or (unless overwrite)
// a file that is not a report of kar-bench: it is left as it is.
void check_output(const std::string& path, bool overwrite) {
  const std::string problem = tools::output_problem(
      path, "a kar-bench report",
      [](const std::string& bytes) {
        return bytes.substr(0, kHeadBytes).find(kGenerator) != std::string::npos;
      },
      overwrite);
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

Json::Value event(const char* name) {
  Json::Value line(Json::objectValue);
  line["event"] = name;
  return line;
}

// The events of the report, one JSON object a line.
class EventFile {
 public:
  explicit EventFile(const std::string& path) : path_(path), out_(path) {
    if (!out_) throw BenchError(ExitStatus::kUnexpected, "cannot write the report's events");
  }
  const std::string& path() const { return path_; }

  void write(const Json::Value& line) { out_ << tools::compact_json(line) << '\n'; }

  // Appends what a part wrote to the file at part, each event with the unit unit_of gives it
  // (none for kNoUnit). A line that is not a JSON object is a fault of the part: it ends the
  // report, as it would lose what the line says.
  void take(const std::string& part, const std::function<int(const Json::Value&)>& unit_of) {
    std::ifstream in(part);
    Json::CharReaderBuilder reader;
    for (std::string text; std::getline(in, text);) {
      Json::Value line;
      std::string error;
      std::istringstream stream(text);
      if (!Json::parseFromStream(reader, stream, &line, &error) || !line.isObject())
        throw BenchError(ExitStatus::kUnexpected, "a part of the report wrote a line that is "
                                                  "not an event: " + text);
      const int unit = unit_of(line);
      if (unit != kNoUnit) line["unit"] = unit;
      write(line);
    }
    out_.flush();
  }
  void close() { out_.close(); }

 private:
  std::string path_;
  std::ofstream out_;
};

// What a part came to: the status it ended with, and whether that ended the report.
struct PartEnd {
  int status = 0;
  bool fatal = false;  // a failure of the line, the plug-in, a file: no later part can do better
};

// Runs part in a child process with its stdout on the file at out, as the command does with
// --json. A BenchError ends the child with its status and an "error" event.
PartEnd run_part(const std::string& out, const std::function<ExitStatus()>& part) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw BenchError(ExitStatus::kUnexpected, "cannot start a part of the report");
  if (pid == 0) {
    // The events' own descriptor: a part points stdout elsewhere while it catches the
    // plug-in's lines, and its error event must reach the file whatever stdout is then.
    const int events = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (events < 0 || dup2(events, STDOUT_FILENO) < 0)
      _exit(static_cast<int>(ExitStatus::kUnexpected));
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
      Json::Value line = event("error");
      line["text"] = failure;
      line["status"] = status;
      const std::string text = tools::compact_json(line) + "\n";
      if (write(events, text.data(), text.size()) < 0)
        status = static_cast<int>(ExitStatus::kUnexpected);
    }
    _exit(status);
  }
  // A stop meant for kar-bench alone (a SIGTERM to its process id) is passed on, so that the
  // part ends as the command would; Ctrl-C at a terminal reaches both anyway.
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
  options.command = command;
  options.json = true;
  options.brief = false;
  options.csv = false;
  return options;
}

// The report's head: what ran, where and with what.
Json::Value report_head(const Options& options, bool live) {
  Json::Value head = event("report");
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
int live_parts(const Options& options, const std::string& plugin, EventFile& events,
               const WorkFolder& work) {
  const std::vector<UnitPlan> units = unit_plans(options);
  for (std::size_t i = 0; i < units.size(); ++i) {
    Json::Value unit = event("report_unit");
    unit["unit"] = static_cast<int>(i);
    unit["address"] = units[i].address;
    unit["data_id"] = units[i].data_id;
    unit["port"] = options.port;
    unit["baud"] = options.baud;
    unit["history"] = units[i].history;
    events.write(unit);
  }
  auto same_unit = [](int unit) { return [unit](const Json::Value&) { return unit; }; };
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (tools::stop_requested()) return 0;
    std::fprintf(stderr, "report: probing the unit at address %u\n", units[i].address);
    Options probe = part_options(options, Command::kProbe);
    probe.addresses = {units[i].address};
    const std::string out = work.file("probe-" + std::to_string(i));
    const PartEnd end = run_part(out, [&] { return probe_unit(probe, plugin); });
    events.take(out, same_unit(static_cast<int>(i)));
    if (end.fatal) return end.status;
  }
  if (tools::stop_requested()) return 0;
  std::fprintf(stderr, "report: polling %ld rounds\n", options.rounds);
  Options poll = part_options(options, Command::kPoll);
  poll.control_words.clear();
  const std::string out = work.file("poll");
  const PartEnd end = run_part(out, [&] { return run_bench(poll); });
  // On a bus each event of a unit names its address; the others are the line's.
  events.take(out, [&](const Json::Value& line) {
    if (units.size() == 1) return 0;
    if (!line.isMember("address")) return kNoUnit;
    for (std::size_t i = 0; i < units.size(); ++i)
      if (line["address"].asUInt() == units[i].address) return static_cast<int>(i);
    return kNoUnit;
  });
  return end.status;
}

// The parts of a report of history files: each file decoded.
int history_parts(const Options& options, EventFile& events, const WorkFolder& work) {
  int status = 0;
  for (std::size_t i = 0; i < options.report_files.size(); ++i) {
    const std::string& file = options.report_files[i];
    Json::Value unit = event("report_unit");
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
    const std::string out = work.file("decode-" + std::to_string(i));
    const PartEnd end = run_part(out, [&] { return decode_history(decode); });
    events.take(out, [i](const Json::Value&) { return static_cast<int>(i); });
    if (end.fatal) return end.status;
    status = end.status;
  }
  return status;
}

}  // namespace

ExitStatus write_report(const Options& given) {
  Options options = given;
  if (options.rounds < 0) options.rounds = kReportRounds;
  const bool live = options.report_files.empty();
  check_output(options.plot_out, options.overwrite);
  FieldMap::load(options.fields_file);  // refused now rather than after the run
  const std::string renderer = python_helper(kRenderer, kRendererPackages);
  const int checked = run_python_helper(renderer, {"--check"});
  if (checked == kRendererMissingModule)
    throw BenchError(ExitStatus::kUnexpected,
                     std::string("report needs jinja2 and matplotlib for /usr/bin/python3 "
                                 "(Debian: apt-get install ") + kRendererPackages + ")");
  if (checked != 0)
    throw BenchError(ExitStatus::kUnexpected,
                     "the report's renderer " + renderer + " does not run (status " +
                         std::to_string(checked) + ")");

  WorkFolder work;
  EventFile events(work.file("events"));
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
  tools::install_stop_handlers();
  const int status =
      live ? live_parts(options, plugin, events, work) : history_parts(options, events, work);
  Json::Value tail = event("report_end");
  tail["ended"] = now_text();
  tail["interrupted"] = tools::stop_requested();
  events.write(tail);
  events.close();

  const std::string html = work.file("report.html");
  const std::string unit_lines = work.file("units.txt");
  const int rendered = run_python_helper(renderer, {events.path(), html, unit_lines});
  if (rendered == kHelperStopped)
    throw BenchError(ExitStatus::kInterrupted,
                     "stopped while the report was being rendered; " + options.plot_out +
                         " was not written");
  if (rendered == kRendererCannotWrite || (rendered != 0 && rendered != kRendererNotFit))
    throw BenchError(ExitStatus::kUnexpected,
                     "the report's renderer failed (status " + std::to_string(rendered) + ")");
  std::string text;
  std::string error;
  if (!tools::read_whole_file(html, text, error))
    throw BenchError(ExitStatus::kUnexpected, "the rendered report: " + error);
  if (tools::replace_file(options.plot_out, text) !=
      tools::Replaced::kDone)
    throw BenchError(ExitStatus::kFile, "report file " + options.plot_out + " cannot be written: " +
                                            std::strerror(errno));
  std::printf("report written to %s\n", options.plot_out.c_str());
  // Each unit's verdict and, beside it, what the unit says.
  std::ifstream lines(unit_lines);
  for (std::string line; std::getline(lines, line);) std::printf("%s\n", line.c_str());
  if (status != 0 && status != static_cast<int>(ExitStatus::kNotCarriedOut) &&
      status != static_cast<int>(ExitStatus::kNothingFound))
    return static_cast<ExitStatus>(status);
  if (!live) return ExitStatus::kOk;
  return rendered == kRendererNotFit ? ExitStatus::kNotCarriedOut : ExitStatus::kOk;
}

}  // namespace bench
