// How kar-bench ends. Every failure a user can meet has its own exit status, so that scripts
// can tell a plug-in that does not load from a port that does not open.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitStatus : int {
  kOk = 0,
  kNotCarriedOut = 1,  // the control request was refused or not answered
  kUsage = 2,          // the command line is wrong
  kPlugin = 3,         // the plug-in does not load or offers no device
  kSettings = 4,       // the settings file cannot be read or is not JSON
  kPort = 5,           // the port does not open, or failed while running
  kFile = 6,           // a history or scenario file cannot be read or written
  kNoRound = 7,        // rounds were asked for and none completed
  kUnexpected = 8,     // anything else that ended the run, e.g. an exception from the plug-in
  kInterrupted = 9,    // SIGINT or SIGTERM stopped a scan, a probe or a run of --rounds early
};

// A failure that ends kar-bench with the given status; what() is the message for the user.
class BenchError : public std::runtime_error {
 public:
  BenchError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};
