#include "tools/kar_bench/commands/python_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/kar_bench/cli/bench_error.h"
#include "tools/kar_bench/session/plugin.h"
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
  std::vector<const char*> argv{kPython, script.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  tools::install_stop_handlers();
  const bool stopped_before = tools::stop_requested();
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
  if (!stopped_before && tools::stop_requested()) return kHelperStopped;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PythonFeed::PythonFeed(const std::string& script, const std::vector<std::string>& args) {
  std::vector<const char*> argv{kPython, script.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw BenchError(ExitStatus::kUnexpected, "cannot start " + script);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(ends[0]);
    close(ends[1]);
    throw BenchError(ExitStatus::kUnexpected, "cannot start " + script);
  }
  if (pid_ == 0) {
    // The helper ends when kar-bench does, however it ends (SIGKILL too). A Ctrl-C at the
    // terminal reaches it as well: it is ignored until the helper has read its input, which
    // then tells of the stop.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    signal(SIGINT, SIG_IGN);
    if (dup2(ends[0], STDIN_FILENO) < 0) _exit(127);
    execv(kPython, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(ends[0]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe_);
  in_ = fdopen(ends[1], "w");
  if (in_ == nullptr) close(ends[1]);
}

PythonFeed::~PythonFeed() {
  if (pid_ > 0) finish();
}

int PythonFeed::end(bool any_stop_ends_it) {
  // Stopped, what is left of the input is not worth the wait of writing it out.
  if (any_stop_ends_it && pid_ > 0 && tools::stop_requested()) kill(pid_, SIGTERM);
  if (in_ != nullptr) std::fclose(in_);
  in_ = nullptr;
  sigaction(SIGPIPE, &old_pipe_, nullptr);
  const pid_t pid = pid_;
  pid_ = -1;
  if (pid < 0) return -1;
  // Read only after the input is closed: a stop may come between the caller's last look and
  // here, and it must count for one side or the other, never be lost.
  const bool stopped_before = !any_stop_ends_it && tools::stop_requested();
  const int status = tools::wait_passing_on_stop(pid, stopped_before);
  if (!stopped_before && tools::stop_requested()) return kHelperStopped;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
