// kar-sim's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/common/option_table.h"
#include "tools/kar_sim/faults.h"
#include "yd1363_line/wire_time.h"

namespace sim {

struct SimOptions {
  std::string device;          // serial device to serve on; empty: a new pseudo-terminal
  std::vector<unsigned> addresses;  // the units on the line, by ADR; empty: see units()
  std::string scenario_path;   // for every unit without its own; empty: the built-in scenario
  std::vector<std::pair<unsigned, std::string>> unit_scenarios;  // --scenario ADR=FILE
  std::string link_path;       // a symbolic link to the pseudo-terminal's slave
  int baud = yd1363::kDefaultBaud;  // the line's speed: of --device, and of --pace
  bool pace = false;           // send replies no faster than the line would carry them
  FaultPlan faults;
  std::string log_path;        // one JSON line per request handled
  std::string state_out_path;  // the unit's state as JSON after every change
  bool verbose = false;        // dump frames on stderr
  bool help = false;           // --help: print the usage, nothing else
  bool version = false;
  bool overwrite = false;      // --log and --state-out may replace any file, not only their own
};

// The options of kar-sim, in the order of its help.
const tools::OptionTable<SimOptions>& option_table();

// The text of --help.
std::string usage_text();

// The addresses of the units to play: --address's, then those of --scenario ADR=FILE not in
// it; 1 when neither is given.
std::vector<unsigned> units(const SimOptions& options);

// The scenario file of the unit at address: its own, or the one for all (may be empty).
std::string scenario_of(const SimOptions& options, unsigned address);

enum class Parsed { kRun, kHelp, kVersion, kUsageError };

// What the command line asks for, and what to say about it.
struct ParseOutcome {
  Parsed parsed = Parsed::kRun;
  // kHelp, kVersion: the text for stdout; kUsageError: the message naming the offending
  // argument, with a pointer to --help, for stderr.
  std::string text;
};

// Reads the arguments into out; "--opt=value" is "--opt value". Prints nothing.
ParseOutcome parse_options(int argc, char** argv, SimOptions& out);

}  // namespace sim
