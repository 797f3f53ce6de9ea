/*
 * Runs Python scripts as child processes. python_helper checks that interpreter and script are
 * there and gives the script's path, which the caller passes to run_python_helper; that forks,
 * executes and waits.
 */
#include "tools/bench_runner/python_helper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/plugin.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

}  // namespace

std::string python_helper(const std::string& script, const std::string& package) {
  const std::string path = beside_executable(script);
  if (access(kPython, X_OK) != 0 || access(path.c_str(), R_OK) != 0)
    throw BenchError(ExitStatus::kUnexpected, "this needs " + std::string(kPython) + " and " +
                                                  path + " (Debian: apt-get install " + package +
                                                  ")");
  return path;
}

int run_python_helper(const std::string& script, const std::vector<std::string>& args) {
  // These pointers borrow from script and args, which must stay unchanged until execv. Building
  // the list before the fork leaves the child no memory to allocate.
  std::vector<const char*> argv{kPython, script.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  tools::install_stop_handlers();
  // Remembered so that an earlier stop is not taken for one that came during this run.
  const bool stopped_before = tools::stop_requested();
  // Taken before the fork: if the parent dies before prctl takes effect, no signal would come, and
  // the changed getppid shows it.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The helper ends when kar-bench does, however it ends (SIGKILL too).
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    execv(kPython, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  const int status = tools::wait_passing_on_stop(pid, true);
  // A new stop outranks the exit status, even when the helper ended with 0.
  if (!stopped_before && tools::stop_requested()) return kHelperStopped;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
