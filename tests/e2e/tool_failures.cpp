/*
 * Runs a program once per case of a table and checks its exit status and its stderr. The directory
 * is put into the arguments and the expected message alike, so a message that quotes a path still
 * matches.
 */
#include "tests/e2e/tool_failures.h"

#include <gtest/gtest.h>

#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/process.h"

std::string with_dir(std::string text, const std::string& dir) {
  const std::string mark = "{dir}";
  // The search resumes after the inserted dir, so a dir that itself contains "{dir}" cannot loop
  // for ever.
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + dir.size()))
    text.replace(at, mark.size(), dir);
  return text;
}

void expect_failures(const std::string& program, const std::vector<std::string>& leading_args,
                     const std::vector<ToolFailure>& cases, const std::string& dir) {
  for (const ToolFailure& failure : cases) {
    std::vector<std::string> args = leading_args;
    for (const std::string& arg : failure.args) args.push_back(with_dir(arg, dir));
    const Finished run = run_program(program, args, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, failure.exit_status) << failure.what << ": " << run.err;
    EXPECT_NE(run.err.find(with_dir(failure.message, dir)), std::string::npos)
        << failure.what << ": " << run.err;
  }
}
