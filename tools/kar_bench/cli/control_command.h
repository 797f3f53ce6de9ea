// Control requests from the command line: the words of ground/control_words.h read into what
// goes to DeviceIoControl.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/control_words.h"

namespace bench {
struct Options;

// Reads "on", "off", "temp V", "humidity V", "signal ID VALUE" or "signal ID". V goes in native
// byte order as the control codes take it, once setpoint_check.h has taken it (the kind of a
// signal's setpoint comes from the plug-in's identifier table). b_mode: the settings' reporting
// mode. Throws BenchError(kUsage) for anything else, for a setpoint refused, and for an
// identifier the plug-in would refuse in b_mode (unless --force: then it goes to the
// plug-in, which refuses it itself).
ControlCommand parse_control(const std::vector<std::string>& words, const Options& options,
                             int b_mode);

}  // namespace bench
