#include "tools/bench_runner/options.h"

#include <functional>

#include "tools/bench_runner/bench_error.h"
#include "tools/common/numbers.h"

namespace {

const char kUsage[] =
    "kar-bench: drives kar.so against an air-conditioning unit on a serial line, as the\n"
    "controller's host does, and shows what the plug-in publishes.\n"
    "\n"
    "usage:\n"
    "  kar-bench --port PATH [options] [poll]\n"
    "  kar-bench --port PATH [options] on | off | temp V | humidity V | signal ID [VALUE]\n"
    "  kar-bench decode [--json] FILE\n"
    "\n"
    "commands:\n"
    "  poll              poll the unit in rounds (the default)\n"
    "  on, off           switch the unit on or off (control codes 100, 102)\n"
    "  temp V            set the temperature setpoint to V whole degrees (code 106)\n"
    "  humidity V        set the humidity setpoint to V whole percent (code 110)\n"
    "  signal ID VALUE   set the setpoint signal ID to VALUE (code 310)\n"
    "  signal ID         switch the unit by the on/off signal ID (code 320)\n"
    "  decode FILE       print the records of a history file\n"
    "  A control request goes out after --control-after rounds; its outcome is read with\n"
    "  query code 101 once the unit answered: 1 done, 3 refused, -1 no answer.\n"
    "\n"
    "options:\n"
    "  --port PATH         serial device of the unit (/dev/ttyUSB0, a pseudo-terminal)\n"
    "  --address N         the unit's address ADR, 0-255 (default 1)\n"
    "  --plugin PATH       plug-in to load (default: the kar.so built with kar-bench)\n"
    "  --settings FILE     JSON settings document for InitSetting (default: {})\n"
    "  --data-id N         the host's device identifier, the record's device_id (default 1)\n"
    "  --reply-timeout MS  how long the unit may take to answer (default 1000)\n"
    "  --interval MS       from one round's start to the next (default 1000)\n"
    "  --rounds N          stop after N rounds (default: until interrupted; after a control\n"
    "                      request, one round)\n"
    "  --control-after N   rounds to poll before the control request (default 0)\n"
    "  --history FILE      device history of 95-byte records (default kar-history.bin); its\n"
    "                      last record is handed to LoadFromCache at start\n"
    "  --no-history        keep no history\n"
    "  --record FILE       write what the unit answered as a kar-sim scenario\n"
    "  --json              one JSON object per line on stdout; the plug-in's own lines go\n"
    "                      to stderr\n"
    "  -v                  dump every frame sent (->) and received (<-)\n"
    "  -h, --help          this text\n"
    "\n"
    "exit status: 0 done, 1 control request not carried out, 2 bad command line,\n"
    "  3 plug-in does not load, 4 settings unreadable or not JSON, 5 port does not open or\n"
    "  failed, 6 history or scenario file unusable, 7 no round completed, 8 anything else.\n";

// Throws the usage error with a pointer to --help.
[[noreturn]] void usage_error(const std::string& message) {
  throw BenchError(ExitStatus::kUsage, message + " (see kar-bench --help)");
}

// The whole of text as a decimal number in [low, high].
long number(const std::string& option, const std::string& text, long low, long high) {
  long value = 0;
  if (!tools::parse_decimal(text, low, high, value))
    usage_error(option + " takes a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not '" + text + "'");
  return value;
}

constexpr long kMaxMs = 3600L * 1000;
constexpr long kMaxCount = 1000L * 1000 * 1000;

// The options that take a value, and where each puts it.
struct ValueOption {
  const char* name;
  std::function<void(Options&, const std::string&)> take;
};

const ValueOption kValueOptions[] = {
    {"--port", [](Options& o, const std::string& v) { o.port = v; }},
    {"--address",
     [](Options& o, const std::string& v) {
       o.address = static_cast<unsigned>(number("--address", v, 0, 255));
     }},
    {"--plugin", [](Options& o, const std::string& v) { o.plugin = v; }},
    {"--settings", [](Options& o, const std::string& v) { o.settings_file = v; }},
    {"--data-id",
     [](Options& o, const std::string& v) {
       o.data_id = static_cast<unsigned>(number("--data-id", v, 0, 4294967295L));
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
    {"--history", [](Options& o, const std::string& v) { o.history = v; }},
    {"--record", [](Options& o, const std::string& v) { o.record_file = v; }},
};

// The option named arg; nullptr for any other word.
const ValueOption* value_option(const std::string& arg) {
  for (const ValueOption& option : kValueOptions)
    if (arg == option.name) return &option;
  return nullptr;
}

}  // namespace

const char* usage_text() { return kUsage; }

Options parse_options(int argc, const char* const* argv) {
  Options options;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options.command = Command::kHelp;
      return options;
    }
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg == "--no-history") {
      options.history.clear();
    } else if (const ValueOption* option = value_option(arg)) {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      option->take(options, argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-' && words.empty()) {
      usage_error("unknown option " + arg);
    } else {
      words.push_back(arg);  // after the command word, "-5" is a value, not an option
    }
  }

  if (words.empty() || words[0] == "poll") {
    if (words.size() > 1) usage_error("poll takes no arguments");
    options.command = Command::kPoll;
  } else if (words[0] == "decode") {
    if (words.size() != 2) usage_error("decode takes one history file");
    options.command = Command::kDecode;
    options.decode_file = words[1];
    return options;
  } else {
    options.command = Command::kControl;
    options.control_words = words;
  }
  if (options.port.empty()) usage_error("--port is missing");
  return options;
}
