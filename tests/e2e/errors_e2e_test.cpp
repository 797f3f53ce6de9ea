// kar-bench's failures: each is a clear message on stderr and its own exit status, before any
// request goes out.
#include <fstream>

#include "tests/e2e/bench_fixture.h"

namespace {

struct Failure {
  const char* what;
  std::vector<std::string> args;  // "{dir}" stands for the test's directory
  int exit_status;
  const char* message;            // a part of the line on stderr
};

const Failure kFailures[] = {
    {"plug-in missing", {"--port", "/dev/null", "--plugin", "{dir}/none.so"}, 3, "does not exist"},
    {"not a plug-in", {"--port", "/dev/null", "--plugin", KAR_STANDIN_HOST_PATH}, 3, "has no get_providers"},
    {"no such port", {"--port", "{dir}/ttyNone", "--plugin", KAR_SO_PATH}, 5, "does not open"},
    {"port not a tty", {"--port", "/dev/null", "--plugin", KAR_SO_PATH}, 5, "does not open"},
    {"settings not JSON", {"--port", "/dev/null", "--settings", "{dir}/bad.json"}, 4, "is not JSON"},
    {"settings missing", {"--port", "/dev/null", "--settings", "{dir}/none.json"}, 4, "does not exist"},
    {"no port", {"poll"}, 2, "--port is missing"},
    {"unknown command", {"--port", "/dev/null", "dance"}, 2, "unknown command"},
    {"setpoint not whole", {"--port", "/dev/null", "temp", "24.5"}, 2, "whole number"},
    {"setpoint missing", {"--port", "/dev/null", "humidity"}, 2, "takes one value"},
    {"rounds not a number", {"--port", "/dev/null", "--rounds", "x"}, 2, "--rounds"},
    {"history to decode missing", {"decode", "{dir}/none.bin"}, 6, "does not exist"},
};

TEST_F(BenchOnPty, EachFailureIsAMessageAndItsOwnExitStatus) {
  std::ofstream(path("bad.json")) << "{\"appSetting\": ";
  for (const Failure& failure : kFailures) {
    std::vector<std::string> args;
    for (std::string arg : failure.args) {
      const std::size_t at = arg.find("{dir}");
      if (at != std::string::npos) arg.replace(at, 5, dir_);
      args.push_back(arg);
    }
    args.push_back("--no-history");
    const BenchRun run = bench_alone(args);
    EXPECT_EQ(run.exit_status, failure.exit_status) << failure.what << ": " << run.err;
    EXPECT_NE(run.err.find(failure.message), std::string::npos) << failure.what << ": " << run.err;
  }
}

}  // namespace
