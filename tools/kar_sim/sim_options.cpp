#include "tools/kar_sim/sim_options.h"

#include <algorithm>
#include <cstdio>

#include "tools/common/exit_status.h"
#include "tools/common/line_options.h"
#include "tools/common/numbers.h"
#include "yd1363_line/tty.h"

namespace sim {
namespace {

// What --help says before the options.
constexpr char kAbout[] =
    "usage: kar-sim [options]\n"
    "Plays the air-conditioning unit (YD/T 1363.3, CID1 0x60) on a serial line. Without\n"
    "--device it makes a pseudo-terminal and prints \"pty PATH\" as its first line; it serves\n"
    "until SIGTERM or SIGINT.\n"
    "\n"
    "Options take --opt VALUE or --opt=VALUE; numbers are decimal or hex with 0x (010 is\n"
    "ten), protocol codes hex with or without 0x (42 is 0x42).\n"
    "\n";

// What --help says after them.
constexpr char kAnswers[] =
    "\n"
    "Answers 0x42 0x43 0x47 0x82 0x85 from the scenario; 0x45 INFO 0x10/0x1F switches the\n"
    "unit on/off (switch_state[0] 1/0); 0x49 INFO 0x80/0x81 + 16 bits sets the temperature/\n"
    "humidity setpoint in tenths (sys_param[0]/[1]). Unknown command RTN 0x04, bad CHKSUM\n"
    "RTN 0x02, bad LCHKSUM 0x03, other VER 0x01, control INFO it cannot take 0x05.\n"
    "\n";

// A whole number from low to high into a number of the fault plan.
template <typename T>
tools::Setter<SimOptions> fault_number(T FaultPlan::*field, long long low, long long high) {
  return {[field, low, high](SimOptions& o, const std::string& v) -> std::string {
            long long n = 0;
            if (!tools::parse_whole(v, low, high, n)) return tools::number_range_text(low, high);
            o.faults.*field = static_cast<T>(n);
            return "";
          },
          [field](const SimOptions& o) { return std::to_string(o.faults.*field); }};
}

// FILE, or ADR=FILE when the text before the first '=' is an address.
std::string set_scenario(SimOptions& o, const std::string& v) {
  const std::size_t equals = v.find('=');
  long long address = 0;
  if (equals != std::string::npos &&
      tools::parse_whole(v.substr(0, equals), 0, tools::kMaxAddress, address)) {
    const std::string path = v.substr(equals + 1);
    for (const auto& given : o.unit_scenarios)
      if (given.first == address) return "a FILE, or N=FILE once for each address N";
    if (path.empty()) return "a FILE, or N=FILE";
    o.unit_scenarios.emplace_back(static_cast<unsigned>(address), path);
    return "";
  }
  if (v.empty()) return "a FILE, or N=FILE";
  o.scenario_path = v;
  return "";
}
std::string set_fault(SimOptions& o, const std::string& v) {
  o.faults.kind = parse_fault(v);
  return o.faults.kind ? "" : "one of " + fault_names_text();
}
std::string set_fault_cid2(SimOptions& o, const std::string& v) {
  unsigned code = 0;
  if (!tools::parse_code(v, code)) return "a command code in hex, 00 to FF (47 or 0x47)";
  o.faults.cid2 = static_cast<int>(code);
  return "";
}

std::string show_help(SimOptions& o, const std::string&) {
  o.help = true;
  return "";
}
std::string show_version(SimOptions& o, const std::string&) {
  o.version = true;
  return "";
}

using tools::flag;
using tools::text;

const tools::OptionTable<SimOptions> kOptions = {
    {"--device", "PATH", "", "serve on this serial device (8N1 at --baud) instead",
     text(&SimOptions::device)},
    {"--address", "N[,N...]", "1",
     "the units on the line by address, 0-" + std::to_string(tools::kMaxAddress) +
         ": each answers as its own unit; other addresses stay silent",
     tools::address_list(&SimOptions::addresses)},
    {"--scenario", "FILE", "the built-in scenario",
     "the data to answer with (JSON, as kar-bench --record writes); N=FILE: the data of the "
     "unit at address N (and a unit there)",
     set_scenario},
    {"--link", "PATH", "",
     "a symbolic link PATH to the pseudo-terminal, made anew at start; PATH must be free or a "
     "symbolic link (not to the line of a program that still runs), and only the link made is "
     "removed at exit",
     text(&SimOptions::link_path)},
    {"--baud", "N", nullptr, "the line's speed, of --device and of --pace: " +
     yd1363::line_speeds_text(),
     tools::line_speed(&SimOptions::baud)},
    {"--pace", nullptr, "",
     "send each reply a character at a time as the line carries it (" +
         std::to_string(yd1363::kBitsPerCharacter) +
         " bits a character), once the whole request has had its time on the line from its first "
         "character; on the pseudo-terminal at the speed the other end set on it, where it set "
         "one",
     flag(&SimOptions::pace)},
    {"--fault", "KIND", "none", fault_names_text() + ", for every reply", set_fault},
    {"--fault-address", "N", "", "faults only in the replies of the unit at address N",
     fault_number(&FaultPlan::address, 0, tools::kMaxAddress)},
    {"--late-ms", "MS", nullptr, "how late a late reply comes",
     fault_number(&FaultPlan::late_ms, 0, 600000)},
    {"--fault-one-in", "N", "", "a fault in one reply of N at random (KIND, or any of them)",
     fault_number(&FaultPlan::one_in, 1, 1000000)},
    {"--seed", "S", nullptr, "seed of the random faults",
     fault_number(&FaultPlan::seed, 0, 0xFFFFFFFFLL)},
    {"--fault-cid2", "NN", "", "faults only in replies to this command (hex: 47 or 0x47)",
     set_fault_cid2},
    {"--log", "FILE", "", "one JSON line per request: cid2, info, rtn, fault",
     text(&SimOptions::log_path)},
    {"--state-out", "FILE", "",
     "the unit's data as JSON, rewritten after every change; for several units an object of "
     "them by address",
     text(&SimOptions::state_out_path)},
    {"--overwrite", nullptr, "",
     "let --log and --state-out replace a file that is not kar-sim's log or state (by default "
     "such a file is refused untouched); never a history, nor a scenario it serves",
     flag(&SimOptions::overwrite)},
    {"-v", nullptr, "", "dump every frame on stderr (\"<- \" received, \"-> \" sent)",
     flag(&SimOptions::verbose)},
    {"--version", nullptr, "", "the version of kar-sim", show_version, true},
    {"-h, --help", nullptr, "", "this text", show_help, true},
};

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

const tools::OptionTable<SimOptions>& option_table() { return kOptions; }

std::string usage_text() {
  return kAbout + tools::options_help(kOptions) + kAnswers +
         tools::exit_status_help(tools::Tool::kSim);
}

ParseOutcome parse_options(int argc, char** argv, SimOptions& out) {
  try {
    tools::parse_command_line(kOptions, argc, argv, out, false);
  } catch (const tools::UsageError& error) {
    return {Parsed::kUsageError, std::string(error.what()) + " (see kar-sim --help)"};
  }
  if (out.help) return {Parsed::kHelp, usage_text()};
  if (out.version) return {Parsed::kVersion, std::string("kar-sim ") + KAR_TOOLS_VERSION + "\n"};
  return {};
}

}  // namespace sim
