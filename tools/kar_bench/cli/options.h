// The command line of kar-bench.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/setpoint_check.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/common/option_table.h"
#include "yd1363_line/wire_time.h"

namespace bench {

enum class Command {
  kPoll, kControl, kDecode, kPlot, kSignals, kSettings, kScan, kProbe, kPorts, kReport, kLive,
  kHelp, kVersion
};

struct Options {
  Command command = Command::kPoll;
  std::vector<std::string> control_words;  // the control request as given, e.g. {"temp", "24"}
  std::string decode_file;                 // history file for decode and plot
  std::vector<std::string> report_files;   // report: the histories to report on; none: a live run
  std::string site;                        // report: the site, in the reader's words
  std::string listen = "127.0.0.1:18363";  // live: where its page and metrics are served

  std::string port;              // serial device of the units
  std::vector<unsigned> addresses{1};  // the units on the line, polled in this order
  bool addresses_given = false;  // --address was on the command line
  int baud = yd1363::kDefaultBaud;  // the line's speed
  bool reconnect = true;         // poll: a port that fails is opened again, with a back-off
  std::string lock_dir;          // where the port's LCK.. file goes; empty: $KAR_LOCK_DIR or
                                 // /var/lock
  unsigned scan_first = 0, scan_last = tools::kMaxAddress;  // scan: the addresses to try
  // scan: how long after its request the reply to an address must begin; a unit with 200 ms
  // turnaround is found at any speed, through a USB adapter's latency too
  int scan_timeout_ms = 250;
  bool with_control = false;     // probe, report: send the setpoint requests too
  std::string plugin;            // kar.so to load; empty: the one built with this runner
  std::string settings_file;     // settings document for InitSetting; empty: {}
  unsigned data_id = 1;          // the host's identifier of the device
  int reply_timeout_ms = yd1363::kDefaultReplyTimeoutMs;
  int interval_ms = 1000;        // from one round's start to the next
  long rounds = -1;              // -1: until interrupted, one round after a control request, ten
                                 // in a report
  long control_after = 0;        // rounds before the control request
  std::string history;           // empty: the default name for data_id
  bool no_history = false;       // keep no history
  bool report_part = false;      // a part of report: --json records of the mapped fields only
  int report_unit = -1;          // a part of report of one unit: each line tagged with it
  std::string record_file;       // scenario to write; empty: none
  std::string fields_file;       // field map; empty: the setpoints only
  bool json = false;             // one JSON object per line
  bool brief = false;            // one line per round
  bool table = false;            // text: every element of a record, not the mapped ones only
  bool verbose = false;          // dump every frame
  bool raw = false;              // decode, plot: a bare stream of records without a header
  bool csv = false;              // decode: a table for spreadsheets
  std::string output_file;       // plot: the image to write, .png or .svg; report: the HTML file
  std::string plot_size;  // plot: pixels, WxH; empty: kPlotWidth wide, as tall as need be
  SetpointPolicy setpoint;       // --setpoint-range and --force
  bool overwrite = false;  // --record, plot -o, report -o may replace any file, not only their kind
};

// The options of kar-bench, in the order of its help.
const tools::OptionTable<Options>& option_table();

// The command line read by the option table, before a command's row takes its words (--help and
// --version set options.command).
struct CommandLine {
  Options options;
  std::vector<std::string> words;                     // after the options; words[0] the command's
  std::vector<const tools::Option<Options>*> given;  // the options it gives
};
// Reads argv's options. Throws BenchError(kUsage) with the reason for anything it cannot take.
CommandLine read_command_line(int argc, const char* const* argv);

// What --help says before the commands, and after them: the options and the exit statuses.
std::string about_text();
std::string options_help_text();

// Throws BenchError(kUsage) with message and a pointer to --help.
[[noreturn]] void usage_error(const std::string& message);

// How the sink shows what the options ask for: --json, --brief, --table, -v, a report's part.
SinkView sink_view(const Options& options);

// The text of --version: "kar-bench 1.1.0 (record type 5167, history format 1)".
std::string version_text();

// One unit of a run and its own files.
struct UnitPlan {
  unsigned address = 1;
  unsigned data_id = 1;
  std::string history;      // empty: none
  std::string record_file;  // empty: none
};

// The units of a run, in polling order. One unit: --data-id, --history (or the default name
// for the data id), --record as given. Several: data ids --data-id, --data-id + 1, ... in the
// order of --address, and each its own files: the default history name of its data id, or
// the given --history and --record names with "-<address>" before their extension.
std::vector<UnitPlan> unit_plans(const Options& options);

// The history file of the first unit (see unit_plans); empty with --no-history.
std::string history_path(const Options& options);

}  // namespace bench
