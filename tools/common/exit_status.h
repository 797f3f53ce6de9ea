// How the tools end: one status per kind of failure, so that scripts can tell a plug-in that
// does not load from a port that does not open. The numbers are shared where the meaning is
// (bad command line, the line, a file), and each tool has its own beside them; the help and the
// READMEs list them from this table.
#pragma once

#include <string>

namespace tools {

enum class ExitStatus : int {
  kOk = 0,
  kNotCarriedOut = 1,  // kar-bench: a control request refused or not answered; a probe not good
  kUsage = 2,          // the command line is wrong, or a setpoint is refused before it goes out
  kPlugin = 3,         // kar-bench: the plug-in does not load or offers no device
  kDocument = 4,       // kar-bench: the settings cannot be read or are not JSON; kar-sim: the
                       // scenario is not JSON or not a scenario (an unreadable one is kFile)
  kPort = 5,           // the port or line does not open, is held, or failed while running
  kFile = 6,           // a file cannot be read or written
  kNothingFound = 7,   // kar-bench: a unit published no record; scan: no address answered
  kUnexpected = 8,     // kar-bench: anything else, e.g. an exception from the plug-in
  kInterrupted = 9,    // kar-bench: SIGINT or SIGTERM stopped a command early
  kNotSeen = 10,       // kar-bench: a setpoint acknowledged, and the unit's next record shows
                       // another value; ranks with kNotCarriedOut, before 7 and 9
};

// How a run that a stop signal ended ends, whatever the command: with the port's status when
// its port was lost at the time (the stop is not what went wrong), else as a stop of that
// command does: 0 for one that runs until stopped (a poll without --rounds), 9 for the others.
ExitStatus stop_status(bool port_lost, bool runs_until_stopped);

enum class Tool { kBench, kSim };

struct ExitMeaning {
  ExitStatus status;
  const char* bench;  // what it means for kar-bench; nullptr: it never ends so
  const char* sim;    // for kar-sim
};

extern const ExitMeaning kExitMeanings[];
extern const std::size_t kExitMeaningCount;

// What status means for tool; nullptr when the tool never ends with it.
const char* exit_meaning(Tool tool, ExitStatus status);

// The help's lines: "exit status:" and one line per status the tool ends with.
std::string exit_status_help(Tool tool);

}  // namespace tools
