// kar-sim's command line.
#pragma once

#include <string>

#include "tools/simulator/faults.h"

namespace sim {

struct SimOptions {
  std::string device;          // serial device to serve on; empty: a new pseudo-terminal
  unsigned char address = 1;   // ADR the unit answers to
  std::string scenario_path;   // empty: the built-in scenario
  FaultPlan faults;
  std::string log_path;        // one JSON line per request handled
  std::string state_out_path;  // the unit's state as JSON after every change
  bool verbose = false;        // dump frames on stderr
};

enum class Parsed { kRun, kHelp, kVersion, kUsageError };

// Reads the arguments into out; "--opt=value" is "--opt value". kHelp, kVersion: the usage or
// the version is on stdout. kUsageError: a message naming the offending argument and a pointer
// to --help are on stderr.
Parsed parse_options(int argc, char** argv, SimOptions& out);

}  // namespace sim
