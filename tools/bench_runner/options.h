// The command line of kar-bench.
#pragma once

#include <string>
#include <vector>

enum class Command { kPoll, kControl, kDecode, kHelp };

struct Options {
  Command command = Command::kPoll;
  std::vector<std::string> control_words;  // the control request as given, e.g. {"temp", "24"}
  std::string decode_file;                 // history file for the decode command

  std::string port;              // serial device of the unit
  unsigned address = 1;          // ADR of every request
  std::string plugin;            // kar.so to load; empty: the one built with this runner
  std::string settings_file;     // settings document for InitSetting; empty: {}
  unsigned data_id = 1;          // the host's identifier of the device
  int reply_timeout_ms = 1000;   // a reply at 9600 baud takes well under a second
  int interval_ms = 1000;        // from one round's start to the next
  long rounds = -1;              // -1: until interrupted, or one round after a control request
  long control_after = 0;        // rounds before the control request
  std::string history = "kar-history.bin";  // empty: no history
  std::string record_file;       // scenario to write; empty: none
  bool json = false;             // one JSON object per line
  bool verbose = false;          // dump every frame
};

// Reads argv. Throws BenchError(kUsage) with the reason for anything it cannot take.
Options parse_options(int argc, const char* const* argv);

// The text of --help.
const char* usage_text();
