// A tool's failures as a table of cases: each is a command line that must end in its own exit
// status with a message on stderr. "{dir}" in a case's arguments and message stands for the
// test's own directory.
#pragma once

#include <string>
#include <vector>

struct ToolFailure {
  const char* what;
  std::vector<std::string> args;
  int exit_status;
  const char* message;  // a part of stderr
};

// text with every "{dir}" replaced by dir.
std::string with_dir(std::string text, const std::string& dir);

// Runs program with leading_args and then each case's args, and checks its exit status and
// message, naming the case in each failure.
void expect_failures(const std::string& program, const std::vector<std::string>& leading_args,
                     const std::vector<ToolFailure>& cases, const std::string& dir);
