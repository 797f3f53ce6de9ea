/*
 * Turns the command line into an Options value, then derives from it what each polled unit gets.
 * parse_options first walks the arguments, looking each up in two tables whose entries write
 * straight into Options, and gathers the rest as words. Only after that walk does it read the
 * words as a command and check them against the options, so options may stand before or after the
 * command. Bad input leaves by a thrown usage error. unit_plans works on the finished Options and
 * gives each address its own identifier and file names.
 */
#include "tools/bench_runner/options.h"

#include <functional>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/history_file.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/common/numbers.h"

namespace {

// The limits, defaults and exit codes quoted here are plain text, not built from the constants and
// tables below. A change to an option, the speed list or a range has to be made in both places.
const char kUsage[] =
    "kar-bench: drives kar.so against an air-conditioning unit on a serial line, as the\n"
    "controller's host does, and shows what the plug-in publishes.\n"
    "\n"
    "usage:\n"
    "  kar-bench --port PATH [options] [poll]\n"
    "  kar-bench --port PATH [options] on | off | temp V | humidity V | signal ID [VALUE]\n"
    "  kar-bench --port PATH scan [FIRST-LAST | --address N[,N...]] [--scan-timeout MS]\n"
    "  kar-bench --port PATH --address N probe [--with-control]\n"
    "  kar-bench decode [--json|--csv|--brief] [--raw] [--fields FILE] FILE\n"
    "  kar-bench plot FILE -o OUT.png|OUT.svg [--fields FILE] [--raw] [--size WxH]\n"
    "  kar-bench signals [--plugin PATH]\n"
    "  kar-bench settings FILE [--plugin PATH]\n"
    "  kar-bench ports\n"
    "  kar-bench --port PATH [--address LIST] report -o OUT.html [--rounds N]\n"
    "            [--with-control] [--site TEXT] [--fields FILE]\n"
    "  kar-bench report -o OUT.html [--fields FILE] [--raw] FILE...\n"
    "\n"
    "commands:\n"
    "  poll              poll the unit in rounds (the default)\n"
    "  on, off           switch the unit on or off (control codes 100, 102)\n"
    "  temp V            set the temperature setpoint to V whole degrees (code 106)\n"
    "  humidity V        set the humidity setpoint to V whole percent (code 110)\n"
    "  signal ID VALUE   set the setpoint signal ID to VALUE (code 310)\n"
    "  signal ID         switch the unit by the on/off signal ID (code 320)\n"
    "  signals           list the signal identifiers the plug-in accepts, per mode\n"
    "  settings FILE     show a settings document as the plug-in reads it: the reporting\n"
    "                    mode, each signal's name and alarm identifiers\n"
    "  scan [RANGE]      find the units on the line: try each address (0-255, a range such\n"
    "                    as 1-32, or the --address list) with the first poll request; list\n"
    "                    those that answer, and with what\n"
    "  probe             send each poll request once to --address and say whether the\n"
    "                    plug-in takes each reply (--with-control: the control requests too)\n"
    "  ports             list the serial ports, with their /dev/serial/by-id names\n"
    "  decode FILE       print the records of a history file\n"
    "  plot FILE         draw the mapped values of a history over time, alarms as marks\n"
    "                    (needs /usr/bin/python3 with matplotlib)\n"
    "  report            the commissioning report, one HTML file: each unit probed, polled\n"
    "                    --rounds times (default 10), with --with-control its own setpoints\n"
    "                    written back; or, given history files, what their records hold\n"
    "                    (needs /usr/bin/python3 with jinja2 and matplotlib)\n"
    "  A control request goes out after --control-after rounds; its outcome is read with\n"
    "  query code 101 once the unit answered: 1 done, 3 refused, -1 no answer. A setpoint\n"
    "  is refused before anything goes out when it is not a whole number, when its tenths\n"
    "  do not fit 16 bits signed, or when it is outside the plausible range (temperature\n"
    "  5 to 40, humidity 5 to 95; --setpoint-range, --force).\n"
    "  The port is held for the run: a LCK..<device> file with kar-bench's process id in\n"
    "  the lock folder, and a lock on the device; a second runner fails at once.\n"
    "\n"
    "options (--opt VALUE or --opt=VALUE; numbers decimal or 0x hex):\n"
    "  --port PATH         serial device of the unit (/dev/ttyUSB0, a pseudo-terminal)\n"
    "  --address N[,N...]  the units' addresses ADR, 0-255 (default 1), polled in turn on the\n"
    "                      one line; a control request goes to one\n"
    "  --baud N            the line's speed: 1200 to 115200 (default 9600)\n"
    "  --no-reconnect      poll: end (exit 5) when the port fails, instead of opening it\n"
    "                      again with a back-off (--reconnect, the default)\n"
    "  --lock-dir DIR      where the port's LCK.. file goes (default $KAR_LOCK_DIR, else\n"
    "                      /var/lock)\n"
    "  --scan-timeout MS   scan: how long after its request a reply must begin (default\n"
    "                      250: a unit with up to 200 ms turnaround is found at any speed)\n"
    "  --with-control      probe, report: send the setpoint requests too, with the unit's\n"
    "                      own setpoints (switching is never tried)\n"
    "  --plugin PATH       plug-in to load (default: the kar.so built with kar-bench); a bare\n"
    "                      file name is the file in the current folder\n"
    "  --settings FILE     JSON settings document for InitSetting (default: {})\n"
    "  --data-id N         the host's device identifier, the record's device_id (default 1);\n"
    "                      several units get N, N+1, ... in the order of --address\n"
    "  --reply-timeout MS  how long the unit may take to answer (default 1000)\n"
    "  --interval MS       from one round's start to the next (default 1000)\n"
    "  --rounds N          stop after N rounds (default: until interrupted; after a control\n"
    "                      request, one round)\n"
    "  --control-after N   rounds to poll before the control request (default 0)\n"
    "  --history FILE      the unit's history (default kar-history-<data-id>-<address>.bin);\n"
    "                      its last record is handed to LoadFromCache at start; several\n"
    "                      units: FILE with -<address> before its extension. A file is taken\n"
    "                      by its header: another unit's (device id or address) is refused\n"
    "  --no-history        keep no history\n"
    "  --record FILE       write what the unit answered as a kar-sim scenario (several\n"
    "                      units: one file each, named as --history's)\n"
    "  --overwrite         let --record, plot -o and report -o replace a file that is not a\n"
    "                      scenario, an image or a report (by default it is refused untouched)\n"
    "  --fields FILE       field map: names, units and scales of the record's elements\n"
    "  --setpoint-range LO:HI  plausible range of the setpoint request, whole units\n"
    "  --force             send a setpoint outside the plausible range (never one that\n"
    "                      wraps), or an identifier the plug-in will refuse\n"
    "  --json              one JSON object per line on stdout, the plug-in's own lines\n"
    "                      among them as \"plugin_output\" events\n"
    "  --brief             one line per round (the fields the field map marks \"brief\"),\n"
    "                      and a line when an alarm rises or clears\n"
    "  --table             with each record, every element of it as a table\n"
    "  --csv               decode: a table with the mapped names as its header row\n"
    "  --raw               decode, plot: the file is a bare stream of 95-byte records\n"
    "  -o FILE             plot: the image to write (.png or .svg); report: the HTML file\n"
    "  --site TEXT         report: the site, as its first line says it\n"
    "  --size WxH          plot: the image size in pixels (default 1200x700)\n"
    "  -v                  dump every frame sent (->) and received (<-), and stray bytes,\n"
    "                      each with its time in seconds since the start, and show the\n"
    "                      plug-in's own lines, marked (left out otherwise)\n"
    "  --version           the version of kar-bench and of its history format\n"
    "  -h, --help          this text\n"
    "\n"
    "exit status: 0 done, 1 control request not carried out (probe: a reply not good;\n"
    "  report: a unit not fit), 2 bad command line or a setpoint or identifier refused,\n"
    "  3 plug-in does not load, 4 settings unreadable or not JSON, 5 port does not open,\n"
    "  is held or failed, 6 history, scenario, field map, image or report file unusable,\n"
    "  7 some unit published no record, also when stopped (scan: no address answered),\n"
    "  8 anything else, 9 a scan, a probe or a run of --rounds stopped by SIGINT or\n"
    "  SIGTERM (a poll until stopped ends with 0).\n";

// Throws the usage error with a pointer to --help.
[[noreturn]] void usage_error(const std::string& message) {
  // Being noreturn, this lets callers such as number() use it as the last step of a failed check
  // without returning a value.
  throw BenchError(ExitStatus::kUsage, message + " (see kar-bench --help)");
}

// The whole of text as a number in [low, high], decimal or 0x hex.
long long number(const std::string& option, const std::string& text, long long low,
                 long long high) {
  long long value = 0;
  // The bounds are inclusive and are repeated in the message. Callers choose them so that the
  // result fits the narrower type they cast it to.
  if (!tools::parse_whole(text, low, high, value))
    usage_error(option + " takes a number from " + std::to_string(low) + " to " +
                std::to_string(high) + " (decimal or 0x hex), not '" + text + "'");
  return value;
}

// "LO:HI", two whole numbers with LO <= HI.
void setpoint_range(Options& o, const std::string& text) {
  const std::size_t colon = text.find(':');
  long long low = 0;
  long long high = 0;
  // The test for a missing colon has to come first: npos + 1 wraps to 0, so a lone "5" would
  // otherwise be read as both ends and pass as 5:5. The limit of 3276 keeps the tenths within 16
  // bits signed: 3276 gives 32760, while 3277 would give 32770, above 32767.
  if (colon == std::string::npos ||
      !tools::parse_whole(text.substr(0, colon), -3276, 3276, low) ||
      !tools::parse_whole(text.substr(colon + 1), -3276, 3276, high) || low > high)
    usage_error("--setpoint-range takes LO:HI, two whole numbers with LO <= HI, not '" + text +
                "'");
  // Set only once both ends have passed, so it marks a range that came from the command line
  // rather than a default one.
  o.setpoint_range_given = true;
  o.range_low = static_cast<double>(low);
  o.range_high = static_cast<double>(high);
}

// One hour, 3600000 ms, which fits an int; the casts of the millisecond options below rely on
// that.
constexpr long long kMaxMs = 3600LL * 1000;
// set_baud accepts exactly these values, and its error message lists them again by hand.
constexpr int kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

void set_baud(Options& o, const std::string& text) {
  // The first check reads the number, in hex too, and bounds it; the loop then demands a listed
  // speed. "0x2580" is 9600 and passes, while 9601 is within the bounds but matches no entry and
  // falls through to the error.
  const long long baud = number("--baud", text, 1, 115200);
  for (const int speed : kSpeeds)
    if (speed == baud) {
      o.baud = speed;
      return;
    }
  usage_error("--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not '" +
              text + "'");
}
// A thousand million still fits a long of 32 bits, so the round counts can be stored in one.
constexpr long long kMaxCount = 1000LL * 1000 * 1000;

// The options that take a value, and where each puts it.
struct ValueOption {
  const char* name;
  // Gets the option's text from either spelling, "--opt VALUE" or "--opt=VALUE", and throws the
  // usage error itself when it cannot take it.
  std::function<void(Options&, const std::string&)> take;
};

// Entries run in the order of the command line, so where an entry simply assigns, a repeated
// option replaces the earlier value. Checks between options do not belong here, since a later
// option may not have been read yet; they are made in parse_options and file_command.
const ValueOption kValueOptions[] = {
    {"--port", [](Options& o, const std::string& v) { o.port = v; }},
    {"--address",
     [](Options& o, const std::string& v) {
       if (!tools::parse_address_list(v, o.addresses))
         usage_error("--address takes addresses 0 to 255 separated by commas, each once, not '" +
                     v + "'");
       // Tells a list that was given from the default one, which scan needs in order to refuse a
       // range together with --address.
       o.addresses_given = true;
     }},
    {"--plugin", [](Options& o, const std::string& v) { o.plugin = v; }},
    {"--baud", set_baud},
    {"--lock-dir", [](Options& o, const std::string& v) { o.lock_dir = v; }},
    {"--scan-timeout",
     [](Options& o, const std::string& v) {
       // The lower bound of 1 refuses a zero wait, as for --reply-timeout; --interval does accept
       // 0.
       o.scan_timeout_ms = static_cast<int>(number("--scan-timeout", v, 1, kMaxMs));
     }},
    {"--settings", [](Options& o, const std::string& v) { o.settings_file = v; }},
    {"--data-id",
     [](Options& o, const std::string& v) {
       // The upper bound is the largest 32-bit unsigned value, so the cast loses nothing.
       o.data_id = static_cast<unsigned>(number("--data-id", v, 0, 4294967295LL));
     }},
    {"--reply-timeout",
     [](Options& o, const std::string& v) {
       o.reply_timeout_ms = static_cast<int>(number("--reply-timeout", v, 1, kMaxMs));
     }},
    {"--interval",
     [](Options& o, const std::string& v) {
       o.interval_ms = static_cast<int>(number("--interval", v, 0, kMaxMs));
     }},
    {"--rounds", [](Options& o, const std::string& v) { o.rounds = number("--rounds", v, 0, kMaxCount); }},
    {"--control-after",
     [](Options& o, const std::string& v) {
       o.control_after = number("--control-after", v, 0, kMaxCount);
     }},
    {"--history", [](Options& o, const std::string& v) {  // the last of it and --no-history wins
       // Naming a file also takes back an earlier --no-history. The other way round, --no-history
       // leaves the name in place, and unit_plans then ignores it.
       o.history = v;
       o.no_history = false;
     }},
    {"--record", [](Options& o, const std::string& v) { o.record_file = v; }},
    {"--fields", [](Options& o, const std::string& v) { o.fields_file = v; }},
    {"--setpoint-range", setpoint_range},
    {"-o", [](Options& o, const std::string& v) { o.plot_out = v; }},
    {"--site", [](Options& o, const std::string& v) { o.site = v; }},
    {"--size", [](Options& o, const std::string& v) { o.plot_size = v; }},
};

// The options that take none.
struct Flag {
  const char* name;
  // A plain function pointer is enough, as the lambdas in the table capture nothing.
  void (*set)(Options&);
};

// --reconnect and --no-reconnect write the same member, so the last one given decides.
const Flag kFlags[] = {
    {"--json", [](Options& o) { o.json = true; }},
    {"--brief", [](Options& o) { o.brief = true; }},
    {"--table", [](Options& o) { o.table = true; }},
    {"--csv", [](Options& o) { o.csv = true; }},
    {"--raw", [](Options& o) { o.raw = true; }},
    {"--force", [](Options& o) { o.force = true; }},
    {"--overwrite", [](Options& o) { o.overwrite = true; }},
    {"--no-history", [](Options& o) { o.no_history = true; }},
    {"--reconnect", [](Options& o) { o.reconnect = true; }},
    {"--no-reconnect", [](Options& o) { o.reconnect = false; }},
    {"--with-control", [](Options& o) { o.with_control = true; }},
    {"-v", [](Options& o) { o.verbose = true; }},
};

// The name must match in full, with no abbreviations: "--hist" is not "--history". The result
// points into the static table, or is null when the name is not in it.
const ValueOption* value_option(const std::string& name) {
  for (const ValueOption& option : kValueOptions)
    if (name == option.name) return &option;
  return nullptr;
}

const Flag* flag(const std::string& name) {
  for (const Flag& f : kFlags)
    if (name == f.name) return &f;
  return nullptr;
}

// The commands that take a file instead of talking to a unit.
Options file_command(Options options, Command command, const std::vector<std::string>& words) {
  const char* name = command == Command::kPlot ? "plot" : "decode";
  // words[0] is the command word itself, so exactly one file makes two words. The name above
  // serves only the messages.
  if (words.size() != 2) usage_error(std::string(name) + " takes one history file");
  options.command = command;
  options.decode_file = words[1];
  if (command == Command::kPlot && options.plot_out.empty())
    usage_error("plot needs -o OUT.png or -o OUT.svg");
  // This can be checked only now that all options are in, so "--csv --json" and "--json --csv" are
  // refused alike. It holds for plot as well as decode.
  if (options.csv && (options.json || options.brief))
    usage_error("--csv goes with neither --json nor --brief");
  return options;
}

}  // namespace

const char* usage_text() { return kUsage; }

#ifndef KAR_TOOLS_VERSION
// Used when the build does not define the version, so that version_text still compiles.
#define KAR_TOOLS_VERSION "unknown"
#endif

std::string version_text() {
  return std::string("kar-bench ") + KAR_TOOLS_VERSION + " (record type " +
         std::to_string(kRecordType) + ", history format " + std::to_string(kHistoryFormatVersion) +
         ")";
}

// Returns early for commands that need no port; the ones that fall through to the end must have
// one. Options are applied as they are met, so an error is reported for the first bad argument
// even if later ones are bad too.
Options parse_options(int argc, const char* const* argv) {
  Options options;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help wins over what follows it but not over what came before: "--help --baud 7" shows the
    // text, while "--baud 7 --help" has already thrown. After an option that takes a value,
    // "--help" is consumed as that value and never gets here.
    if (arg == "-h" || arg == "--help") {
      options.command = Command::kHelp;
      return options;
    }
    if (arg == "--version") {
      options.command = Command::kVersion;
      return options;
    }
    // Unknown names count as options only before the first word, and a single "-" is always a
    // word. So "temp -5" keeps "-5" as the value, but "-5" at the start is an unknown option.
    const bool option_like = arg.size() > 1 && arg[0] == '-' && words.empty();
    // --opt=value is --opt value
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Only arguments starting with "--" are split, at the first "=": "--site=a=b" gives the name
    // "--site" and the value "a=b", and "--site=" gives an empty value. "-o=x" stays whole and
    // matches no option.
    const std::string name = equals == std::string::npos ? arg : arg.substr(0, equals);
    // The tables are searched whether or not a command word came before, so known options still
    // work after it, as in "poll --json".
    if (const Flag* f = flag(name)) {
      if (equals != std::string::npos) usage_error(name + " takes no value");
      f->set(options);
    } else if (const ValueOption* option = value_option(name)) {
      if (equals != std::string::npos) {
        option->take(options, arg.substr(equals + 1));
      } else {
        // The next argument is taken whatever it looks like, which lets a value start with a dash,
        // as in "--setpoint-range -5:40". The increment of i keeps the loop from reading it again.
        if (i + 1 >= argc) usage_error(arg + " needs a value");
        option->take(options, argv[++i]);
      }
    } else if (option_like) {
      usage_error("unknown option " + arg);
    } else {
      words.push_back(arg);  // after the command word, "-5" is a value, not an option
    }
  }

  // Options alone mean poll, so an empty list must be caught here before words[0] is read further
  // down.
  if (words.empty() || words[0] == "poll") {
    if (words.size() > 1) usage_error("poll takes no arguments");
    options.command = Command::kPoll;
  } else if (words[0] == "decode") {
    // decode and plot return from here and so skip the port check at the end.
    return file_command(options, Command::kDecode, words);
  } else if (words[0] == "plot") {
    return file_command(options, Command::kPlot, words);
  } else if (words[0] == "scan") {
    if (words.size() > 2) usage_error("scan takes at most one range of addresses");
    // Without a range, scan_first and scan_last keep the values Options starts with.
    if (words.size() == 2 &&
        !tools::parse_address_range(words[1], options.scan_first, options.scan_last))
      usage_error("scan takes an address or a range FIRST-LAST within 0-255, not '" + words[1] +
                  "'");
    if (words.size() == 2 && options.addresses_given)
      usage_error("scan takes a range or --address, not both");
    options.command = Command::kScan;
  } else if (words[0] == "probe") {
    if (words.size() > 1) usage_error("probe takes no arguments");
    // The list must hold exactly one address; "--address 1,2 probe" is refused.
    if (options.addresses.size() != 1) usage_error("probe asks one unit: give one --address");
    options.command = Command::kProbe;
  } else if (words[0] == "settings") {
    if (words.size() != 2) usage_error("settings takes one settings file");
    options.command = Command::kSettings;
    // The file given as the command's argument replaces one given with --settings.
    options.settings_file = words[1];
    return options;
  } else if (words[0] == "ports") {
    if (words.size() != 1) usage_error("ports takes no arguments");
    options.command = Command::kPorts;
    return options;
  } else if (words[0] == "report") {
    options.command = Command::kReport;
    // The words after "report" are history files, and whether there are any selects the kind of
    // report. With files it is made offline and returns before the port check; without them it is
    // a live run and goes on to that check.
    options.report_files.assign(words.begin() + 1, words.end());
    // -o fills plot_out for both plot and report.
    if (options.plot_out.empty()) usage_error("report needs -o OUT.html");
    if (!options.report_files.empty()) {
      if (!options.port.empty())
        usage_error("report takes --port for a live run or history files, not both");
      return options;
    }
  } else if (words[0] == "signals") {
    if (words.size() != 1) usage_error("signals takes no arguments");
    options.command = Command::kSignals;
    return options;
  } else {
    // Any first word that is not a command above is kept as a control request without being
    // checked here. parse_control is what refuses words it does not know, so a new command needs
    // its own branch before this one.
    options.command = Command::kControl;
    options.control_words = words;
    if (options.addresses.size() != 1)
      usage_error("a control request goes to one unit: give one --address");
  }
  // Reached by poll, scan, probe, a control request and a report without files, which all talk to
  // the line.
  if (options.port.empty()) usage_error("--port is missing");
  return options;
}

namespace {

// name with "-<address>" before its extension: "h.bin" and 2 give "h-2.bin".
std::string unit_file(const std::string& name, unsigned address) {
  // An empty name means no file and must stay empty; a suffix would turn it into a real name such
  // as "-2".
  if (name.empty()) return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The last dot starts an extension only if it lies in the file name and is not its first
  // character. "a.d/h" and 2 give "a.d/h-2", since the dot belongs to the folder; "d/.h" gives
  // "d/.h-2"; "run.v1.bin" gives "run.v1-2.bin".
  const bool has_extension = dot != std::string::npos && dot != 0 &&
                             (slash == std::string::npos || dot > slash + 1);
  const std::size_t at = has_extension ? dot : name.size();
  return name.substr(0, at) + "-" + std::to_string(address) + name.substr(at);
}

}  // namespace

// Makes one plan per address, in the order given, so position decides the identifier: --data-id 5
// with --address 3,9 gives address 3 the identifier 5 and address 9 the identifier 6.
std::vector<UnitPlan> unit_plans(const Options& options) {
  std::vector<UnitPlan> plans;
  // File names get the address suffix only with several units, which would otherwise share one
  // file; a single unit keeps the name exactly as given.
  const bool bus = options.addresses.size() > 1;
  for (std::size_t i = 0; i < options.addresses.size(); ++i) {
    UnitPlan plan;
    plan.address = options.addresses[i];
    plan.data_id = options.data_id + static_cast<unsigned>(i);
    // With --no-history the plan's name stays empty. The default name is built from this unit's
    // own identifier and address, so it needs no suffix from unit_file.
    if (!options.no_history)
      plan.history = options.history.empty() ? default_history_name(plan.data_id, plan.address)
                     : bus                   ? unit_file(options.history, plan.address)
                                             : options.history;
    plan.record_file = bus ? unit_file(options.record_file, plan.address) : options.record_file;
    plans.push_back(plan);
  }
  return plans;
}

// Gives the first unit's file only, and needs at least one address, as front() on an empty list is
// undefined.
std::string history_path(const Options& options) { return unit_plans(options).front().history; }
