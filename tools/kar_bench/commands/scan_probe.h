// kar-bench scan and kar-bench probe.
#pragma once

#include <string>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"

namespace bench {

// Tries each address of the range with the first poll request and lists those that answer
// with a well-formed reply, their VER and RTN; progress on stderr. Exit 0 when one answered,
// 7 when none did.
ExitStatus scan_line(const Options& options);

// Asks the unit each poll request once (with_control: the setpoint requests too) and says per
// request whether the plug-in at plugin_path takes the reply. Exit 0 when every one is good,
// 1 when one is not.
ExitStatus probe_unit(const Options& options, const std::string& plugin_path);

}  // namespace bench
