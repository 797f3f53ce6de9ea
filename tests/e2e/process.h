// Child processes for the end-to-end tests: the unit simulator, which serves until stopped, and
// runs of the bench runner, which end by themselves.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What a finished program left.
struct Finished {
  int exit_status = -1;  // -1 when it did not exit normally (killed, or over its time)
  std::string out;
  std::string err;
};

// Runs program with args to its end, at most timeout_s seconds (then kills it), and collects
// its output.
Finished run_program(const std::string& program, const std::vector<std::string>& args,
                     int timeout_s);

// A program that runs in the background until it is stopped. Its stdout is a pipe the test
// reads lines from; its stderr passes through to the test's.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args);
  // Stops it with SIGTERM (SIGKILL when it does not end within a few seconds) and reaps it.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The next line of its stdout, without the line end; empty when none came within timeout_s.
  std::string read_line(int timeout_s);
  // Its process id, for a look at it in /proc; -1 once stopped.
  pid_t pid() const { return pid_; }
  // Sends signal (SIGTERM, or SIGKILL for a crash) and waits for the end; returns the exit
  // status, -1 when killed by a signal or when it had to be killed.
  int stop(int signal = SIGTERM);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
};
