// kar-sim: the air-conditioning unit on a serial line, for developing and testing without
// hardware. See kar-sim --help and unit.h for what it answers.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin_host/line.h"
#include "standin_host/tty.h"
#include "tools/common/stop_signal.h"
#include "tools/simulator/sim_options.h"
#include "tools/simulator/sim_server.h"

namespace {

constexpr int kUnitBaud = 9600;
constexpr int kIdleWaitMs = 100;  // how often scenario steps and a stop request are looked at
constexpr std::size_t kReadChunk = 512;
// Exit statuses, one per kind of failure (documented in kar-sim --help).
constexpr int kExitUsage = 2;        // the command line is wrong
constexpr int kExitScenario = 4;     // the scenario is not JSON or not a scenario
constexpr int kExitLine = 5;         // the device or pseudo-terminal does not open, or failed
constexpr int kExitFile = 6;         // a scenario, log or state file cannot be read or written

void on_stop_signals() {
  tools::install_stop_handlers();
  signal(SIGPIPE, SIG_IGN);
}

// A line for the unit: the given device, or a new pseudo-terminal whose slave path goes to
// stdout. The slave stays open here too, so that the line survives hosts that come and go.
// Returns the descriptor to serve on, or -1 after a message.
int open_line(const std::string& device, int& slave) {
  if (!device.empty()) return standin::open_tty(device, kUnitBaud);
  int master = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || standin::make_raw(slave) != 0 ||
      fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    std::fprintf(stderr, "kar-sim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return -1;
  }
  std::printf("pty %s\n", name);
  std::fflush(stdout);
  return master;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions options;
  switch (sim::parse_options(argc, argv, options)) {
    case sim::Parsed::kHelp:
    case sim::Parsed::kVersion: return 0;
    case sim::Parsed::kUsageError: return kExitUsage;
    case sim::Parsed::kRun: break;
  }
  sim::Scenario scenario = sim::default_scenario();
  std::string error;
  if (!options.scenario_path.empty()) {
    const sim::ScenarioLoad loaded = sim::load_scenario(options.scenario_path, scenario, error);
    if (loaded != sim::ScenarioLoad::kLoaded) {
      std::fprintf(stderr, "kar-sim: %s\n", error.c_str());
      return loaded == sim::ScenarioLoad::kFileProblem ? kExitFile : kExitScenario;
    }
  }
  std::FILE* log = nullptr;
  if (!options.log_path.empty() && (log = std::fopen(options.log_path.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "kar-sim: cannot write %s: %s\n", options.log_path.c_str(),
                 std::strerror(errno));
    return kExitFile;
  }
  if (options.verbose) standin::set_frame_trace(stderr);
  sim::Server server(sim::Unit(options.address, scenario), options.faults, log,
                     options.state_out_path);
  if (!server.write_state()) return kExitFile;

  on_stop_signals();
  int slave = -1;
  const int line = open_line(options.device, slave);
  if (line < 0) return kExitLine;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  unsigned char chunk[kReadChunk];
  while (!tools::stop_requested()) {
    const int got = standin::read_tty(line, chunk, sizeof chunk, kIdleWaitMs);
    if (got < 0) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = kExitLine;
      break;
    }
    server.advance(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (got == 0) continue;
    const std::string replies = server.take(chunk, static_cast<std::size_t>(got));
    if (!replies.empty() &&
        standin::write_tty(line, reinterpret_cast<const unsigned char*>(replies.data()),
                           replies.size()) < 0) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = kExitLine;
      break;
    }
  }
  close(line);
  if (slave >= 0) close(slave);
  if (log != nullptr) std::fclose(log);
  return status;
}
