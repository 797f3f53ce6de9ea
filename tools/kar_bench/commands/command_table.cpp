#include "tools/kar_bench/commands/command_table.h"

#include <algorithm>
#include <cstdio>

#include "device/kar_codes.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/commands/live_command.h"
#include "tools/kar_bench/live/live_server.h"
#include "tools/kar_bench/cli/control_command.h"
#include "tools/kar_bench/session/plugin.h"
#include "tools/kar_bench/commands/report_command.h"
#include "tools/kar_bench/commands/scan_probe.h"
#include "tools/kar_bench/commands/serial_ports.h"
#include "tools/kar_bench/ground/setpoint_check.h"
#include "tools/common/line_options.h"

namespace bench {

namespace {

using Names = std::vector<std::string>;

// The options of the line and of the plug-in: every command that opens a port or loads kar.so
// takes them.
const Names kLineOptions = {"--port", "--plugin", "--baud", "--lock-dir", "-v", "--json"};
// What a run of rounds takes: its units, their files and how it shows them.
const Names kRoundOptions = {"--address", "--no-reconnect", "--reconnect", "--settings",
                             "--data-id", "--reply-timeout", "--interval", "--rounds",
                             "--history", "--no-history", "--record", "--overwrite", "--fields",
                             "--brief", "--table"};

Names joined(std::initializer_list<Names> groups) {
  Names all;
  for (const Names& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

std::string code(int value) { return std::to_string(value); }

// The help's rows of the control words: the switches in one row ("on, off"), a row per
// setpoint, and the signal word's two.
std::vector<tools::HelpRow> control_word_help() {
  std::string switches, states, codes;
  std::vector<tools::HelpRow> setpoints;
  for (const ControlWord& word : control_words()) {
    if (word.setpoint == nullptr) {
      const char* state = word.what + std::string(word.what).rfind(' ') + 1;  // "unit on": "on"
      switches += (switches.empty() ? "" : ", ") + std::string(word.word);
      states += (states.empty() ? "" : " or ") + std::string(state);
      codes += (codes.empty() ? "" : ", ") + code(word.code);
    } else {
      setpoints.push_back({std::string(word.word) + " V",
                           "set the " + std::string(word.what) + " to V whole " +
                               word.setpoint->units + " (code " + code(word.code) + ")"});
    }
  }
  std::vector<tools::HelpRow> rows = {
      {switches, "switch the unit " + states + " (control codes " + codes + ")"}};
  rows.insert(rows.end(), setpoints.begin(), setpoints.end());
  const std::string signal = kSignalWord;
  rows.push_back({signal + " ID VALUE", "set the setpoint signal ID to VALUE (code " +
                                            code(kar::kCodeSetpointById) + ")"});
  rows.push_back({signal + " ID", "switch the unit by the on/off signal ID (code " +
                                      code(kar::kCodeSwitchById) + ")"});
  return rows;
}

std::string whole(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string addresses_text() { return "0-" + std::to_string(tools::kMaxAddress); }

void no_words(const char* command, const std::vector<std::string>& words) {
  if (words.size() > 1) usage_error(std::string(command) + " takes no arguments");
}

void take_poll(Options&, const std::vector<std::string>& words) { no_words("poll", words); }

void take_control(Options& o, const std::vector<std::string>& words) {
  o.control_words = words;
  if (o.addresses.size() != 1) usage_error("a control request goes to one unit: give one --address");
}

void take_scan(Options& o, const std::vector<std::string>& words) {
  if (words.size() > 2) usage_error("scan takes at most one range of addresses");
  if (words.size() == 2 && !tools::parse_address_range(words[1], o.scan_first, o.scan_last))
    usage_error("scan takes an address or a range FIRST-LAST within " + addresses_text() +
                ", not '" + words[1] + "'");
  if (words.size() == 2 && o.addresses_given)
    usage_error("scan takes a range or --address, not both");
}

void take_probe(Options& o, const std::vector<std::string>& words) {
  no_words("probe", words);
  if (o.addresses.size() != 1) usage_error("probe asks one unit: give one --address");
}

// decode and plot: one history file.
void take_history(Options& o, const std::vector<std::string>& words) {
  if (words.size() != 2) usage_error(words[0] + " takes one history file");
  o.decode_file = words[1];
  if (o.command == Command::kPlot && o.output_file.empty())
    usage_error("plot needs -o OUT.png or -o OUT.svg");
  if (o.csv && (o.json || o.brief)) usage_error("--csv goes with neither --json nor --brief");
}

void take_signals(Options& o, const std::vector<std::string>& words) {
  no_words("signals", words);
  if (!o.plugin.empty())
    usage_error("signals takes no --plugin: it lists kar-bench's own tables and loads no plug-in");
}

void take_settings(Options& o, const std::vector<std::string>& words) {
  if (words.size() != 2) usage_error("settings takes one settings file");
  o.settings_file = words[1];
}

void take_ports(Options&, const std::vector<std::string>& words) { no_words("ports", words); }

void take_report(Options& o, const std::vector<std::string>& words) {
  o.report_files.assign(words.begin() + 1, words.end());
  if (o.output_file.empty()) usage_error("report needs -o OUT.html");
  if (!o.report_files.empty() && !o.port.empty())
    usage_error("report takes --port for a live run or history files, not both");
}

void take_live(Options& o, const std::vector<std::string>& words) {
  no_words("live", words);
  const std::string problem = listen_problem(o.listen);
  if (!problem.empty()) usage_error("--listen takes " + problem + ", not '" + o.listen + "'");
}

ExitStatus run_probe(const Options& o) { return probe_unit(o, plugin_path(o.plugin)); }

const std::vector<CommandRow> kCommandRows = {
    {Command::kPoll, {"poll"}, "  kar-bench --port PATH [options] [poll]\n",
     {{"poll", "poll the unit in rounds (the default)"}}, kRoundOptions, true, take_poll,
     run_bench},
    {Command::kControl, control_request_words(),
     "  kar-bench --port PATH [options] on | off | temp V | humidity V | signal ID [VALUE]\n",
     control_word_help(),
     joined({kRoundOptions, {"--control-after", "--setpoint-range", "--force"}}), true,
     take_control, run_bench},
    {Command::kScan, {"scan"},
     "  kar-bench --port PATH scan [FIRST-LAST | --address N[,N...]] [--scan-timeout MS]\n",
     {{"scan [RANGE]", "find the units on the line: try each address (" + addresses_text() +
                           ", a range such as 1-32, or the --address list) with the first poll "
                           "request; list those that answer, and with what"}},
     {"--address", "--scan-timeout"}, true, take_scan, scan_line},
    {Command::kProbe, {"probe"}, "  kar-bench --port PATH --address N probe [--with-control]\n",
     {{"probe", "send each poll request once to --address and say whether the plug-in takes "
                "each reply (--with-control: the control requests too)"}},
     {"--address", "--with-control", "--reply-timeout"}, true, take_probe, run_probe},
    {Command::kDecode, {"decode"},
     "  kar-bench decode [--json|--csv|--brief] [--raw] [--fields FILE] FILE\n",
     {{"decode FILE", "print the records of a history file"}},
     {"--json", "--csv", "--brief", "--table", "--raw", "--fields", "-v"}, false, take_history,
     decode_history},
    {Command::kPlot, {"plot"},
     "  kar-bench plot FILE -o OUT.png|OUT.svg [--fields FILE] [--raw] [--size WxH]\n",
     {{"plot FILE", "draw the mapped values of a history over time, alarms as marks (needs "
                    "/usr/bin/python3 with matplotlib)"}},
     {"-o", "--fields", "--raw", "--size", "--overwrite"}, false, take_history, plot_history},
    {Command::kSignals, {"signals"}, "  kar-bench signals [--json]\n",
     {{"signals", "list the signal identifiers the plug-in accepts, per mode, from kar-bench's "
                  "own tables: the sources of the kar.so built with it (no plug-in is loaded)"}},
     {"--json", "--plugin"}, false, take_signals, list_signals},
    {Command::kSettings, {"settings"}, "  kar-bench settings FILE [--plugin PATH]\n",
     {{"settings FILE", "show a settings document as the plug-in reads it: the reporting mode, "
                        "each signal's name and alarm identifiers"}},
     {"--data-id"}, false, take_settings, show_settings},
    {Command::kPorts, {"ports"}, "  kar-bench ports\n",
     {{"ports", "list the serial ports, with their /dev/serial/by-id names"}}, {"--json"}, false,
     take_ports, list_ports},
    {Command::kReport, {"report"},
     "  kar-bench --port PATH [--address LIST] report -o OUT.html [--rounds N]\n"
     "            [--with-control] [--site TEXT] [--fields FILE]\n"
     "  kar-bench report -o OUT.html [--fields FILE] [--raw] FILE...\n",
     {{"report", "the commissioning report, one HTML file: each unit probed, polled --rounds "
                 "times (default 10), with --with-control its own setpoints written back; or, "
                 "given history files, what their records hold (needs /usr/bin/python3 with "
                 "jinja2 and matplotlib)"}},
     joined({kRoundOptions, {"-o", "--site", "--with-control", "--raw"}}), true, take_report,
     write_report},
    {Command::kLive, {"live"},
     "  kar-bench --port PATH [--address LIST] live [--listen ADDR:PORT] [poll's options]\n",
     {{"live", "poll as poll does and serve what the units say over HTTP, read-only, at --listen "
               "(default " + Options().listen + "): a page at / that follows every round, and "
               "/metrics for Prometheus"}},
     joined({kRoundOptions, {"--listen"}}), true, take_live, run_live},
};

// The rows that open a port or load the plug-in take the line's options too.
std::vector<CommandRow> with_line_options(std::vector<CommandRow> rows) {
  for (CommandRow& row : rows)
    if (row.needs_port || row.command == Command::kSettings)
      row.options.insert(row.options.begin(), kLineOptions.begin(), kLineOptions.end());
  return rows;
}

const std::vector<CommandRow>& rows() {
  static const std::vector<CommandRow> table = with_line_options(kCommandRows);
  return table;
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  CommandLine line = read_command_line(argc, argv);
  Options& options = line.options;
  if (options.command == Command::kHelp || options.command == Command::kVersion) return options;

  const std::string name = line.words.empty() ? "poll" : line.words[0];
  const CommandRow* chosen = command_chosen_by(name);
  if (chosen == nullptr) usage_error("unknown command '" + name + "'");
  const CommandRow& row = *chosen;
  for (const tools::Option<Options>* option : line.given)
    if (std::find(row.options.begin(), row.options.end(), option->name) == row.options.end())
      usage_error(name + " takes no " + option->name);
  options.command = row.command;
  row.take_words(options, line.words);
  if (row.needs_port && options.report_files.empty() && options.port.empty())
    usage_error("--port is missing");
  return options;
}

std::string usage_text() { return about_text() + commands_help() + "\n" + options_help_text(); }

const std::vector<CommandRow>& command_table() { return rows(); }

const CommandRow& command_row(Command command) {
  for (const CommandRow& row : rows())
    if (row.command == command) return row;
  throw std::logic_error("no row for a command");
}

const CommandRow* command_chosen_by(const std::string& word) {
  for (const CommandRow& row : rows())
    for (const std::string& name : row.names)
      if (name == word) return &row;
  return nullptr;
}

std::string commands_help() {
  std::string usage = "usage:\n";
  std::vector<tools::HelpRow> help;
  for (const CommandRow& row : rows()) {
    usage += row.synopsis;
    help.insert(help.end(), row.help.begin(), row.help.end());
  }
  return usage + "\ncommands:\n" + tools::help_lines(help, 20) +
         "  A control request goes out after --control-after rounds; its outcome is read with\n"
         "  query code " + code(kar::kCodeOutcomeQuery) + " once the unit answered: " +
         code(kar::kOutcomeDone) + " done, " + code(kar::kOutcomeRefused) + " refused, " +
         code(kar::kOutcomeNone) + " no answer. A setpoint\n"
         "  is refused before anything goes out when it is not a whole number, when its tenths\n"
         "  do not fit 16 bits signed, or when it is outside the plausible range (temperature\n"
         "  " + whole(kTemperatureSetpoint.low) + " to " + whole(kTemperatureSetpoint.high) +
         ", humidity " + whole(kHumiditySetpoint.low) + " to " + whole(kHumiditySetpoint.high) +
         "; --setpoint-range, --force).\n"
         "  The port is held for the run: a LCK..<device> file with kar-bench's process id in\n"
         "  the lock folder, and a lock on the device; a second runner fails at once.\n";
}

ExitStatus run_command(const Options& options) {
  if (options.command == Command::kHelp) {
    std::fputs(usage_text().c_str(), stdout);
    return ExitStatus::kOk;
  }
  if (options.command == Command::kVersion) {
    std::printf("%s\n", version_text().c_str());
    return ExitStatus::kOk;
  }
  return command_row(options.command).run(options);
}

}  // namespace bench
