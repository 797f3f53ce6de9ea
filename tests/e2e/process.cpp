/*
 * Starts child programs by fork and exec and carries their output back over pipes. run_program
 * reads stdout and stderr side by side until both end or the time is up, then reaps the child.
 * Background keeps the process id and the read end of its stdout pipe between calls, so lines can
 * be read until, and even after, stop ends the process. Both wait through reap and turn to SIGKILL
 * when it gives up.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Starts program; its stdout (and stderr when err_fd is given) go to the write ends.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int out_fd,
            int err_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execv(program.c_str(), argv.data());
    // execv returns when it failed, so a program that cannot be started ends with status 127.
    // _exit skips the exit handlers and stdio buffers that fork copied from the test.
    _exit(127);
  }
  return pid;
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// Waits for pid up to timeout_ms; true and *status when it ended.
bool reap(pid_t pid, int timeout_ms, int* status) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait_status = 0;
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) {
      *status = status_of(wait_status);
      return true;
    }
    // waitpid gives 0 while the child still runs, so a timeout of 0 looks at it at least once.
    if (done < 0 || Clock::now() > until) return false;
    poll(nullptr, 0, 10);
  }
}

}  // namespace

Finished run_program(const std::string& program, const std::vector<std::string>& args,
                     int timeout_s) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn(program, args, out[1], err[1]);
  // While the parent holds a write end open, the reads below would not see the end of output.
  close(out[1]);
  close(err[1]);

  Finished finished;
  const auto until = Clock::now() + std::chrono::seconds(timeout_s);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  int open_fds = 2;
  while (open_fds > 0 && Clock::now() < until) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // The end of output may come as POLLHUP without POLLIN, hence the test for any bit; poll
      // itself skips an fd of -1.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = -1;
  // With both pipes ended the child gets 5 s to exit; when the time ran out it is killed at once.
  if (!reap(pid, open_fds == 0 ? 5000 : 0, &status)) {
    kill(pid, SIGKILL);
    reap(pid, 5000, &status);
    status = -1;
  }
  finished.exit_status = status;
  return finished;
}

Background::Background(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(program, args, out[1], -1);
  close(out[1]);
  out_fd_ = out[0];
}

Background::~Background() {
  stop();
  if (out_fd_ >= 0) close(out_fd_);
}

std::string Background::read_line(int timeout_s) {
  const auto until = Clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Lines already in pending_ are returned before this check, even when the pipe has ended.
    if (out_fd_ < 0 || Clock::now() > until) return {};
    pollfd fd{out_fd_, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buf[1024];
    const ssize_t got = read(out_fd_, buf, sizeof buf);
    if (got <= 0) {
      close(out_fd_);
      out_fd_ = -1;
    } else {
      pending_.append(buf, static_cast<std::size_t>(got));
    }
  }
}

int Background::stop(int signal) {
  // A second stop, such as the destructor's after an explicit one, ends here: kill with -1 would
  // signal every process the user may signal.
  if (pid_ < 0) return -1;
  kill(pid_, signal);
  int status = -1;
  if (!reap(pid_, 5000, &status)) {
    kill(pid_, SIGKILL);
    reap(pid_, 5000, &status);
    status = -1;
  }
  pid_ = -1;
  return status;
}
