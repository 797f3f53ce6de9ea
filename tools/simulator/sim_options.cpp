#include "tools/simulator/sim_options.h"

#include <algorithm>
#include <cstdio>

#include "tools/common/numbers.h"

namespace sim {
namespace {

constexpr char kUsage[] =
    "usage: kar-sim [options]\n"
    "Plays the air-conditioning unit (YD/T 1363.3, CID1 0x60) on a serial line. Without\n"
    "--device it makes a pseudo-terminal and prints \"pty PATH\" as its first line; it serves\n"
    "until SIGTERM or SIGINT.\n"
    "\n"
    "Options take --opt VALUE or --opt=VALUE; numbers are decimal or hex with 0x (010 is\n"
    "ten), protocol codes hex with or without 0x (42 is 0x42).\n"
    "\n"
    "  --device PATH         serve on this serial device (9600 8N1) instead\n"
    "  --address N[,N...]    the units on the line by address, 0-255 (default 1): each\n"
    "                        answers as its own unit; other addresses stay silent\n"
    "  --scenario FILE       the data to answer with (JSON, as kar-bench --record writes)\n"
    "  --scenario N=FILE     the data of the unit at address N (and a unit there)\n"
    "  --link PATH           a symbolic link PATH to the pseudo-terminal, made anew at start;\n"
    "                        PATH must be free or a symbolic link, and only the link made\n"
    "                        is removed at exit\n"
    "  --baud N              the line's speed (default 9600)\n"
    "  --pace                send each reply a character at a time as the line carries it\n"
    "                        (10 bits a character), once the whole request has had its time\n"
    "                        on the line from its first character; on the pseudo-terminal at\n"
    "                        the speed the other end set on it, where it set one\n"
    "  --fault KIND          none|no-reply|short|long|corrupt|refuse|late|other-address|\n"
    "                        other-cid1, for every reply\n"
    "  --fault-address N     faults only in the replies of the unit at address N\n"
    "  --late-ms MS          how late a late reply comes (default 500)\n"
    "  --fault-one-in N      a fault in one reply of N at random (KIND, or any of them)\n"
    "  --seed S              seed of the random faults (default 1)\n"
    "  --fault-cid2 NN       faults only in replies to this command (hex: 47 or 0x47)\n"
    "  --log FILE            one JSON line per request: cid2, info, rtn, fault\n"
    "  --state-out FILE      the unit's data as JSON, rewritten after every change; for\n"
    "                        several units an object of them by address\n"
    "  --overwrite           let --log and --state-out replace a file that is not kar-sim's\n"
    "                        log or state (by default such a file is refused untouched)\n"
    "  -v                    dump every frame on stderr (\"<- \" received, \"-> \" sent)\n"
    "  --version             the version of kar-sim\n"
    "\n"
    "Answers 0x42 0x43 0x47 0x82 0x85 from the scenario; 0x45 INFO 0x10/0x1F switches the\n"
    "unit on/off (switch_state[0] 1/0); 0x49 INFO 0x80/0x81 + 16 bits sets the temperature/\n"
    "humidity setpoint in tenths (sys_param[0]/[1]). Unknown command RTN 0x04, bad CHKSUM\n"
    "RTN 0x02, bad LCHKSUM 0x03, other VER 0x01, control INFO it cannot take 0x05.\n"
    "\n"
    "exit status: 0 stopped by SIGTERM or SIGINT, 2 bad command line, 4 scenario not JSON\n"
    "  or not a scenario (the key is named), 5 device, pseudo-terminal or link does not open\n"
    "  or failed (a --link that names a file), 6 scenario, log or state file cannot be read\n"
    "  or written, or is not kar-sim's own log or state.\n";

// Reads a number (decimal, or hex with 0x) of at most max into out.
bool read_number(const std::string& text, unsigned long max, unsigned long& out) {
  long long value = 0;
  if (!tools::parse_whole(text, 0, static_cast<long long>(max), value)) return false;
  out = static_cast<unsigned long>(value);
  return true;
}

bool set_device(const std::string& v, SimOptions& o) {
  o.device = v;
  return !v.empty();
}
bool set_address(const std::string& v, SimOptions& o) {
  return tools::parse_address_list(v, o.addresses);
}
// FILE, or ADR=FILE when the text before the first '=' is an address.
bool set_scenario(const std::string& v, SimOptions& o) {
  const std::size_t equals = v.find('=');
  long long address = 0;
  if (equals != std::string::npos &&
      tools::parse_whole(v.substr(0, equals), 0, tools::kMaxAddress, address)) {
    const std::string path = v.substr(equals + 1);
    for (const auto& given : o.unit_scenarios)
      if (given.first == address) return false;
    o.unit_scenarios.emplace_back(static_cast<unsigned>(address), path);
    return !path.empty();
  }
  o.scenario_path = v;
  return !v.empty();
}
bool set_link(const std::string& v, SimOptions& o) {
  o.link_path = v;
  return !v.empty();
}
bool set_baud(const std::string& v, SimOptions& o) {
  unsigned long n = 0;
  if (!read_number(v, 4000000, n) || n == 0) return false;
  o.baud = static_cast<int>(n);
  return true;
}
bool set_fault_address(const std::string& v, SimOptions& o) {
  unsigned long n = 0;
  if (!read_number(v, tools::kMaxAddress, n)) return false;
  o.faults.address = static_cast<int>(n);
  return true;
}
bool set_late_ms(const std::string& v, SimOptions& o) {
  unsigned long n = 0;
  if (!read_number(v, 600000, n)) return false;
  o.faults.late_ms = static_cast<int>(n);
  return true;
}
bool set_fault(const std::string& v, SimOptions& o) {
  o.faults.kind = parse_fault(v);
  return o.faults.kind.has_value();
}
bool set_one_in(const std::string& v, SimOptions& o) {
  unsigned long n = 0;
  if (!read_number(v, 1000000, n) || n == 0) return false;
  o.faults.one_in = static_cast<unsigned>(n);
  return true;
}
bool set_seed(const std::string& v, SimOptions& o) {
  unsigned long n = 0;
  if (!read_number(v, 0xFFFFFFFFul, n)) return false;
  o.faults.seed = static_cast<std::uint32_t>(n);
  return true;
}
bool set_fault_cid2(const std::string& v, SimOptions& o) {
  unsigned code = 0;
  if (!tools::parse_code(v, code)) return false;
  o.faults.cid2 = static_cast<int>(code);
  return true;
}
bool set_log(const std::string& v, SimOptions& o) {
  o.log_path = v;
  return !v.empty();
}
bool set_state_out(const std::string& v, SimOptions& o) {
  o.state_out_path = v;
  return !v.empty();
}

struct ValueOption {
  const char* name;
  bool (*set)(const std::string& value, SimOptions& options);
};
constexpr ValueOption kValueOptions[] = {
    {"--device", set_device},         {"--address", set_address},
    {"--scenario", set_scenario},     {"--fault", set_fault},
    {"--fault-one-in", set_one_in},   {"--seed", set_seed},
    {"--fault-cid2", set_fault_cid2}, {"--log", set_log},
    {"--state-out", set_state_out},   {"--link", set_link},
    {"--baud", set_baud},             {"--fault-address", set_fault_address},
    {"--late-ms", set_late_ms},
};

Parsed usage_error(const std::string& what) {
  std::fprintf(stderr, "kar-sim: %s (see kar-sim --help)\n", what.c_str());
  return Parsed::kUsageError;
}

}  // namespace

std::vector<unsigned> units(const SimOptions& options) {
  std::vector<unsigned> addresses = options.addresses;
  for (const auto& given : options.unit_scenarios)
    if (std::find(addresses.begin(), addresses.end(), given.first) == addresses.end())
      addresses.push_back(given.first);
  if (addresses.empty()) addresses.push_back(1);
  return addresses;
}

std::string scenario_of(const SimOptions& options, unsigned address) {
  for (const auto& given : options.unit_scenarios)
    if (given.first == address) return given.second;
  return options.scenario_path;
}

Parsed parse_options(int argc, char** argv, SimOptions& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return Parsed::kHelp;
    }
    if (arg == "--version") {
      std::printf("kar-sim %s\n", KAR_TOOLS_VERSION);
      return Parsed::kVersion;
    }
    if (arg == "-v" || arg == "--pace" || arg == "--overwrite") {
      (arg == "-v" ? out.verbose : arg == "--pace" ? out.pace : out.overwrite) = true;
      continue;
    }
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : kValueOptions)
      if (name == candidate.name) option = &candidate;
    if (option == nullptr) return usage_error("unknown argument " + arg);
    if (equals == std::string::npos && i + 1 == argc) return usage_error(arg + " needs a value");
    const std::string value = equals != std::string::npos ? arg.substr(equals + 1) : argv[++i];
    if (!option->set(value, out)) return usage_error("bad value for " + name + ": " + value);
  }
  return Parsed::kRun;
}

}  // namespace sim
