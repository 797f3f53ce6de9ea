#include "tools/bench_runner/python_helper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/plugin.h"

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
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(kPython, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
