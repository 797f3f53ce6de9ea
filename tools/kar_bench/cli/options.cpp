#include "tools/kar_bench/cli/options.h"

#include <cstdio>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/line_options.h"
#include "tools/common/numbers.h"
#include "yd1363_line/tty.h"

namespace bench {

namespace {

// What --help says first.
const char kAbout[] =
    "kar-bench: drives kar.so against an air-conditioning unit on a serial line, as the\n"
    "controller's host does, and shows what the plug-in publishes.\n"
    "\n";

constexpr long long kMaxMs = 3600LL * 1000;
constexpr long long kMaxCount = 1000LL * 1000 * 1000;

// "LO:HI", two whole numbers with LO <= HI whose tenths fit the unit's 16 bits.
std::string set_setpoint_range(Options& o, const std::string& v) {
  const std::size_t colon = v.find(':');
  long long low = 0;
  long long high = 0;
  if (colon == std::string::npos ||
      !tools::parse_whole(v.substr(0, colon), kSetpointMin, kSetpointMax, low) ||
      !tools::parse_whole(v.substr(colon + 1), kSetpointMin, kSetpointMax, high) || low > high)
    return "LO:HI, two whole numbers from " + std::to_string(kSetpointMin) + " to " +
           std::to_string(kSetpointMax) + " with LO <= HI";
  o.setpoint.range_given = true;
  o.setpoint.low = static_cast<double>(low);
  o.setpoint.high = static_cast<double>(high);
  return "";
}

// "5:40 for temp, 5:95 for humidity", from the kinds.
std::string default_ranges_text() {
  char text[96];
  std::snprintf(text, sizeof text, "%g:%g for temp, %g:%g for humidity", kTemperatureSetpoint.low,
                kTemperatureSetpoint.high, kHumiditySetpoint.low, kHumiditySetpoint.high);
  return text;
}

std::string set_history(Options& o, const std::string& v) {  // the last of it and --no-history wins
  o.history = v;
  o.no_history = false;
  return v.empty() ? "a value that is not empty" : "";
}

template <Command command>
std::string set_command(Options& o, const std::string&) {
  o.command = command;
  return "";
}

using tools::flag;
using tools::text;
using tools::whole;

const tools::OptionTable<Options> kOptions = {
    {"--port", "PATH", "", "serial device of the unit (/dev/ttyUSB0, a pseudo-terminal)",
     text(&Options::port)},
    {"--address", "N[,N...]", "1",
     "the units' addresses ADR, 0-" + std::to_string(tools::kMaxAddress) +
         ", polled in turn on the one line; a control request goes to one; scan: the "
         "addresses to try",
     {[](Options& o, const std::string& v) {
        const std::string refused = tools::address_list(&Options::addresses).take(o, v);
        o.addresses_given = refused.empty();
        return refused;
      },
      tools::address_list(&Options::addresses).show}},
    {"--baud", "N", nullptr, "the line's speed: " + yd1363::line_speeds_text(),
     tools::line_speed(&Options::baud)},
    {"--no-reconnect", nullptr, "", "poll, live: end (exit 5) when the port fails, instead of "
     "opening it again with a back-off", flag(&Options::reconnect, false)},
    {"--reconnect", nullptr, "", "poll, live: open a port that failed again (the default)",
     flag(&Options::reconnect)},
    {"--lock-dir", "DIR", "$KAR_LOCK_DIR, else /var/lock", "where the port's LCK.. file goes",
     text(&Options::lock_dir)},
    {"--scan-timeout", "MS", nullptr,
     "scan: how long after its request has crossed the line a reply must begin (each frame "
     "begun is read to its end); 250 finds a unit with up to 200 ms turnaround at any speed",
     whole(&Options::scan_timeout_ms, 1, kMaxMs)},
    {"--with-control", nullptr, "",
     "probe, report: send the setpoint requests too, with the unit's own setpoints where they "
     "are plausible (switching is never tried)",
     flag(&Options::with_control)},
    {"--plugin", "PATH", "the kar.so built with kar-bench",
     "plug-in to load; a bare file name is the file in the current folder",
     text(&Options::plugin)},
    {"--settings", "FILE", "{}", "JSON settings document for InitSetting",
     text(&Options::settings_file)},
    {"--data-id", "N", nullptr,
     "the host's device identifier, the record's device_id; several units get N, N+1, ... in "
     "the order of --address",
     whole(&Options::data_id, 0, 4294967295LL)},
    {"--reply-timeout", "MS", nullptr, "how long the unit may take to answer",
     whole(&Options::reply_timeout_ms, 1, kMaxMs)},
    {"--interval", "MS", nullptr, "from one round's start to the next",
     whole(&Options::interval_ms, 0, kMaxMs)},
    {"--rounds", "N", "until interrupted; after a control request, one round",
     "stop after N rounds", whole(&Options::rounds, 0, kMaxCount)},
    {"--control-after", "N", nullptr, "rounds to poll before the control request",
     whole(&Options::control_after, 0, kMaxCount)},
    {"--history", "FILE", "kar-history-<data-id>-<address>.bin",
     "the unit's history; its last record is handed to LoadFromCache at start; several units: "
     "FILE with -<address> before its extension. A file is taken by its header: another unit's "
     "(device id or address) is refused",
     set_history},
    {"--no-history", nullptr, "", "keep no history", flag(&Options::no_history)},
    {"--record", "FILE", "",
     "write what the unit answered as a kar-sim scenario (several units: one file each, named "
     "as --history's)",
     text(&Options::record_file)},
    {"--overwrite", nullptr, "",
     "let --record, plot -o and report -o replace a file of another kind than theirs (by default "
     "it is refused untouched); never a history, nor a file the run reads",
     flag(&Options::overwrite)},
    {"--fields", "FILE", "the setpoints only",
     "field map: names, units and scales of the record's elements", text(&Options::fields_file)},
    {"--setpoint-range", "LO:HI", nullptr, "plausible range of the setpoint request, whole units",
     {set_setpoint_range, [](const Options&) { return default_ranges_text(); }}},
    {"--force", nullptr, "",
     "send a setpoint outside the plausible range (never one that wraps), or an identifier the "
     "plug-in will refuse",
     tools::Setter<Options>([](Options& o, const std::string&) -> std::string {
       o.setpoint.force = true;
       return "";
     })},
    {"--json", nullptr, "",
     "one JSON object per line on stdout, the plug-in's own lines among them as "
     "\"plugin_output\" events",
     flag(&Options::json)},
    {"--brief", nullptr, "",
     "one line per round (the fields the field map marks \"brief\"), and a line when an alarm "
     "rises or clears",
     flag(&Options::brief)},
    {"--table", nullptr, "", "with each record, every element of it as a table",
     flag(&Options::table)},
    {"--csv", nullptr, "", "decode: a table with the mapped names as its header row",
     flag(&Options::csv)},
    {"--raw", nullptr, "", "decode, plot: the file is a bare stream of 95-byte records",
     flag(&Options::raw)},
    {"-o", "FILE", "", "plot: the image to write (.png or .svg); report: the HTML file",
     text(&Options::output_file)},
    {"--listen", "ADDR:PORT", nullptr,
     "live: where the page and /metrics are served (an IPv4 address, or [IPv6]:PORT); "
     "another than 127.0.0.1 lets other machines read them",
     text(&Options::listen)},
    {"--site", "TEXT", "", "report: the site, as its first line says it", text(&Options::site)},
    {"--size", "WxH", "", "plot: the image size in pixels (without it: 1200 wide, as tall as the "
     "panels and strips need)", text(&Options::plot_size)},
    {"-v", nullptr, "",
     "dump every frame sent (->) and received (<-), and stray bytes, each with its time in "
     "seconds since the start, and show the plug-in's own lines, marked (left out otherwise)",
     flag(&Options::verbose)},
    {"--version", nullptr, "", "the version of kar-bench and of its history format",
     set_command<Command::kVersion>, true},
    {"-h, --help", nullptr, "", "this text", set_command<Command::kHelp>, true},
};

}  // namespace

const tools::OptionTable<Options>& option_table() { return kOptions; }

SinkView sink_view(const Options& options) {
  SinkView view;
  view.kind = options.json    ? SinkView::kJson
              : options.brief ? SinkView::kBrief
                              : SinkView::kText;
  view.table = options.table;
  view.plugin_lines = options.verbose;
  view.mapped_only = options.report_part;
  view.unit = options.report_unit;
  return view;
}

std::string about_text() { return kAbout; }

std::string options_help_text() {
  return "options (--opt VALUE or --opt=VALUE; numbers decimal or 0x hex):\n" +
         tools::options_help(kOptions) + "\n" + tools::exit_status_help(tools::Tool::kBench);
}

void usage_error(const std::string& message) {
  throw BenchError(ExitStatus::kUsage, message + " (see kar-bench --help)");
}

#ifndef KAR_TOOLS_VERSION
#define KAR_TOOLS_VERSION "unknown"
#endif

std::string version_text() {
  return std::string("kar-bench ") + KAR_TOOLS_VERSION + " (record type " +
         std::to_string(kRecordType) + ", history format " + std::to_string(kHistoryFormatVersion) +
         ")";
}

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  try {
    line.words =
        tools::parse_command_line(kOptions, argc, argv, line.options, true, &line.given);
  } catch (const tools::UsageError& error) {
    usage_error(error.what());
  }
  return line;
}

namespace {

// name with "-<address>" before its extension: "h.bin" and 2 give "h-2.bin".
std::string unit_file(const std::string& name, unsigned address) {
  if (name.empty()) return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0 &&
                             (slash == std::string::npos || dot > slash + 1);
  const std::size_t at = has_extension ? dot : name.size();
  return name.substr(0, at) + "-" + std::to_string(address) + name.substr(at);
}

}  // namespace

std::vector<UnitPlan> unit_plans(const Options& options) {
  std::vector<UnitPlan> plans;
  const bool bus = options.addresses.size() > 1;
  for (std::size_t i = 0; i < options.addresses.size(); ++i) {
    UnitPlan plan;
    plan.address = options.addresses[i];
    plan.data_id = options.data_id + static_cast<unsigned>(i);
    if (!options.no_history)
      plan.history = options.history.empty() ? default_history_name(plan.data_id, plan.address)
                     : bus                   ? unit_file(options.history, plan.address)
                                             : options.history;
    plan.record_file = bus ? unit_file(options.record_file, plan.address) : options.record_file;
    plans.push_back(plan);
  }
  return plans;
}

std::string history_path(const Options& options) { return unit_plans(options).front().history; }

}  // namespace bench
