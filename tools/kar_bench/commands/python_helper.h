// kar-bench's Python helpers, kar-plot.py and kar-report.py: scripts beside kar-bench, run by
// /usr/bin/python3 with Debian's own packages. Only plot and report need them, and the mipsel
// package goes without them, as the controller has no Python.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The helper script beside kar-bench. Throws BenchError(kUnexpected) naming /usr/bin/python3,
// the script and the Debian package (e.g. "python3-matplotlib") when either is missing.
std::string python_helper(const std::string& script, const std::string& package);

// The helpers' exit statuses beside 0, from kar_helper_exits.py, which they import.
constexpr int kHelperMissingModule = KAR_HELPER_EXIT_MISSING_MODULE;  // jinja2 or matplotlib
constexpr int kHelperCannotWrite = KAR_HELPER_EXIT_CANNOT_WRITE;      // the output
constexpr int kHelperNotFit = KAR_HELPER_EXIT_NOT_FIT;  // kar-report.py: a unit is not fit
constexpr int kHelperMissingFont = KAR_HELPER_EXIT_MISSING_FONT;  // kar-plot.py: a name's glyphs

// What run_python_helper returns when a stop (SIGINT, SIGTERM) came while the helper ran: it
// was passed on to the helper, which has ended.
constexpr int kHelperStopped = -2;

// Runs /usr/bin/python3 script args...; returns its exit status, -1 when it could not run or
// was killed, kHelperStopped when stopped. A stop that came before the call does not stop it.
// The helper is sent SIGTERM when kar-bench ends, however it ends.
int run_python_helper(const std::string& script, const std::vector<std::string>& args);

// /usr/bin/python3 script args... with its stdin a pipe fed by the caller, so that what it reads
// is never gathered in a file. A stop (SIGINT, SIGTERM) to kar-bench is not passed on while the
// helper is fed, and a Ctrl-C at the terminal is ignored by it until it has read its input: what
// came until then is its input. After that, finish() waits as run_python_helper does. The
// helper is sent SIGTERM when kar-bench ends, however it ends.
class PythonFeed {
 public:
  PythonFeed(const std::string& script, const std::vector<std::string>& args);  // BenchError
  ~PythonFeed();  // not finished: the pipe closed and the helper waited for
  PythonFeed(const PythonFeed&) = delete;
  PythonFeed& operator=(const PythonFeed&) = delete;

  // The helper's stdin. A write fails once the helper has ended (SIGPIPE is ignored meanwhile);
  // finish() tells why.
  std::FILE* in() { return in_; }
  // Ends the input and waits for the helper: its exit status, -1, or kHelperStopped. A stop
  // that came while the helper was fed lets it finish with what it was given.
  int finish() { return end(false); }
  // As finish(), for a helper whose work is worth nothing once stopped: a stop that came at
  // any time, while it was fed too, ends it and gives kHelperStopped.
  int finish_unless_stopped() { return end(true); }

 private:
  int end(bool any_stop_ends_it);

  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  struct sigaction old_pipe_ {};
};

}  // namespace bench
