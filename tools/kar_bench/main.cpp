// kar-bench: the host's job around kar.so on a serial line, for the bench and the lab.
#include <cstdio>
#include <exception>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/commands/command_table.h"
#include "tools/kar_bench/cli/options.h"

int main(int argc, char** argv) {
  using namespace bench;
  try {
    return static_cast<int>(run_command(parse_options(argc, argv)));
  } catch (const BenchError& error) {
    std::fprintf(stderr, "kar-bench: %s\n", error.what());
    return static_cast<int>(error.status());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kar-bench: %s\n", error.what());
    return static_cast<int>(ExitStatus::kUnexpected);
  }
}
