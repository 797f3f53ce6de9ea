// kar-bench's Python helpers, kar-plot.py and kar-report.py: scripts beside kar-bench, run by
// /usr/bin/python3 with Debian's own packages. Only plot and report need them, and the mipsel
// package goes without them, as the controller has no Python.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The helper script beside kar-bench. Throws BenchError(kUnexpected) naming /usr/bin/python3,
// the script and the Debian package (e.g. "python3-matplotlib") when either is missing.
std::string python_helper(const std::string& script, const std::string& package);

// What run_python_helper returns when a stop (SIGINT, SIGTERM) came while the helper ran: it
// was passed on to the helper, which has ended.
constexpr int kHelperStopped = -2;

// Runs /usr/bin/python3 script args...; returns its exit status, -1 when it could not run or
// was killed, kHelperStopped when stopped. A stop that came before the call does not stop it.
// The helper is sent SIGTERM when kar-bench ends, however it ends.
int run_python_helper(const std::string& script, const std::vector<std::string>& args);

}  // namespace bench
