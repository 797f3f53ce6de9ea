#include "tools/kar_bench/commands/python_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/commands/tied_child.h"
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

namespace {

// Starts /usr/bin/python3 script args. The helper ends when kar-bench does, however it ends
// (SIGKILL too). A fed helper (input >= 0) reads its stdin from input, and ignores a Ctrl-C
// at the terminal until it has read it: what came until then is its input, which tells of the
// stop. The process id, or -1.
pid_t start_python(const std::string& script, const std::vector<std::string>& args, int input) {
  std::vector<const char*> argv{kPython, script.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork_tied_child(127);
  if (pid != 0) return pid;
  if (input >= 0 && (signal(SIGINT, SIG_IGN) == SIG_ERR || dup2(input, STDIN_FILENO) < 0))
    _exit(127);
  execv(kPython, const_cast<char* const*>(argv.data()));
  _exit(127);
}

// Waits for the helper, passing a stop on to it unless one had come before (stopped_before):
// its exit status, -1, or kHelperStopped.
int wait_for_helper(pid_t pid, bool stopped_before) {
  const int status = tools::wait_passing_on_stop(pid, stopped_before);
  if (!stopped_before && tools::stop_requested()) return kHelperStopped;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_python_helper(const std::string& script, const std::vector<std::string>& args) {
  tools::install_stop_handlers();
  const bool stopped_before = tools::stop_requested();
  const pid_t pid = start_python(script, args, -1);
  return pid < 0 ? -1 : wait_for_helper(pid, stopped_before);
}

PythonFeed::PythonFeed(const std::string& script, const std::vector<std::string>& args) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw BenchError(ExitStatus::kUnexpected, "cannot start " + script);
  pid_ = start_python(script, args, ends[0]);
  close(ends[0]);
  if (pid_ < 0) {
    close(ends[1]);
    throw BenchError(ExitStatus::kUnexpected, "cannot start " + script);
  }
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
  return wait_for_helper(pid, !any_stop_ends_it && tools::stop_requested());
}

}  // namespace bench
