// kar-sim: the air-conditioning unit on a serial line, for developing and testing without
// hardware. See kar-sim --help and unit.h for what it answers.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/common/stop_signal.h"
#include "tools/kar_sim/sim_options.h"
#include "tools/kar_sim/pacing.h"
#include "tools/kar_sim/sim_outputs.h"
#include "tools/kar_sim/sim_server.h"
#include "yd1363_line/frame_trace.h"
#include "yd1363_line/tty.h"

namespace {

using sim::SimClock;

constexpr int kIdleWaitMs = 100;  // how often scenario steps and a stop request are looked at
constexpr std::size_t kReadChunk = 512;
// Exit statuses, one per kind of failure (tools/common/exit_status.h, listed in --help).
using tools::ExitStatus;
constexpr int exit_with(ExitStatus status) { return static_cast<int>(status); }

struct LoadFailure {
  sim::ScenarioLoad load;
  ExitStatus status;
};
constexpr LoadFailure kLoadFailures[] = {
    {sim::ScenarioLoad::kFileProblem, ExitStatus::kFile},
    {sim::ScenarioLoad::kNotScenario, ExitStatus::kDocument},
};

struct OutputFailure {
  sim::OutputsCheck check;
  ExitStatus status;
};
constexpr OutputFailure kOutputFailures[] = {
    {sim::OutputsCheck::kSamePath, ExitStatus::kUsage},
    {sim::OutputsCheck::kNotOurs, ExitStatus::kFile},
    {sim::OutputsCheck::kLinkTaken, ExitStatus::kPort},
};

template <typename Row, typename Kind, std::size_t N>
ExitStatus status_of(const Row (&rows)[N], Kind Row::*kind, Kind found) {
  for (const Row& row : rows)
    if (row.*kind == found) return row.status;
  return ExitStatus::kOk;
}

void on_stop_signals() {
  tools::install_stop_handlers();
  signal(SIGPIPE, SIG_IGN);
}

// Points link at target, replacing what was there (nothing or a symbolic link, see
// check_outputs) by a rename, so that a host that opens the link meanwhile finds the old target
// or the new one, never nothing.
bool make_link(const std::string& link, const std::string& target) {
  const std::string partial = link + ".kar-sim-" + std::to_string(getpid());
  const bool made = symlink(target.c_str(), partial.c_str()) == 0;
  if (made && rename(partial.c_str(), link.c_str()) == 0) return true;
  const int saved = errno;
  if (made) unlink(partial.c_str());  // only the link made here
  std::fprintf(stderr, "kar-sim: cannot make the link %s: %s\n", link.c_str(),
               std::strerror(saved));
  return false;
}

// Removes link if it still points at target (a newer kar-sim may have taken the name).
void remove_link(const std::string& link, const std::string& target) {
  char points_at[256];
  const ssize_t n = readlink(link.c_str(), points_at, sizeof points_at - 1);
  if (n > 0 && target == std::string(points_at, static_cast<std::size_t>(n))) unlink(link.c_str());
}

// A line for the units: the given device, or a new pseudo-terminal whose slave path goes to
// stdout (and to the link, if asked). The slave stays open here too, so that the line
// survives hosts that come and go. start_speed gets the pty's speed before anyone else can
// open it (0 for a device). Returns the descriptor to serve on, or -1 after a message.
int open_line(const sim::SimOptions& options, int& slave, std::string& slave_name,
              int& start_speed) {
  if (!options.device.empty()) return yd1363::open_tty(options.device, options.baud);
  int master = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || yd1363::make_raw(slave) != 0 ||
      fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    std::fprintf(stderr, "kar-sim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return -1;
  }
  slave_name = name;
  // The pty starts at --baud, so that a host that sets no speed is paced at it; a speed that
  // termios has no code for stays kar-sim's own.
  if (yd1363::set_speed(slave, options.baud) != 0 && errno != EINVAL) {
    std::fprintf(stderr, "kar-sim: cannot set the pseudo-terminal's speed: %s\n",
                 std::strerror(errno));
    return -1;
  }
  start_speed = yd1363::line_speed(slave);
  if (!options.link_path.empty() && !make_link(options.link_path, slave_name)) return -1;
  std::printf("pty %s\n", name);
  std::fflush(stdout);
  return master;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions options;
  const sim::ParseOutcome parsed = sim::parse_options(argc, argv, options);
  switch (parsed.parsed) {
    case sim::Parsed::kHelp:
    case sim::Parsed::kVersion: std::fputs(parsed.text.c_str(), stdout); return 0;
    case sim::Parsed::kUsageError:
      std::fprintf(stderr, "kar-sim: %s\n", parsed.text.c_str());
      return exit_with(ExitStatus::kUsage);
    case sim::Parsed::kRun: break;
  }
  std::vector<sim::Unit> units;
  for (const unsigned address : sim::units(options)) {
    sim::Scenario scenario = sim::default_scenario();
    std::string error;
    const std::string path = sim::scenario_of(options, address);
    const sim::ScenarioLoad loaded =
        path.empty() ? sim::ScenarioLoad::kLoaded : sim::load_scenario(path, scenario, error);
    if (loaded != sim::ScenarioLoad::kLoaded) {
      std::fprintf(stderr, "kar-sim: %s\n", error.c_str());
      return exit_with(status_of(kLoadFailures, &LoadFailure::load, loaded));
    }
    units.emplace_back(static_cast<unsigned char>(address), scenario);
  }
  std::string refused;
  const sim::OutputsCheck outputs = sim::check_outputs(options, refused);
  if (outputs != sim::OutputsCheck::kFine) {
    std::fprintf(stderr, "kar-sim: %s\n", refused.c_str());
    return exit_with(status_of(kOutputFailures, &OutputFailure::check, outputs));
  }
  std::FILE* log = nullptr;
  if (!options.log_path.empty() && (log = std::fopen(options.log_path.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "kar-sim: cannot write %s: %s\n", options.log_path.c_str(),
                 std::strerror(errno));
    return exit_with(ExitStatus::kFile);
  }
  if (options.verbose) yd1363::set_frame_trace(stderr);
  sim::Server server(std::move(units), options.faults, log, options.state_out_path);
  if (!server.write_state()) return exit_with(ExitStatus::kFile);

  on_stop_signals();
  int slave = -1;
  std::string slave_name;
  // A host that sets another speed on the pty than it had at the start is paced at that one.
  int speed_at_start = 0;
  const int line = open_line(options, slave, slave_name, speed_at_start);
  if (line < 0) return exit_with(ExitStatus::kPort);
  const auto start = SimClock::now();
  sim::Outbox outbox(options.pace);
  sim::RequestArrival arrival;
  int status = 0;
  unsigned char chunk[kReadChunk];
  while (!tools::stop_requested()) {
    const int got =
        yd1363::read_tty(line, chunk, sizeof chunk, outbox.wait_ms(kIdleWaitMs, SimClock::now()));
    if (got < 0) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = exit_with(ExitStatus::kPort);
      break;
    }
    server.advance(std::chrono::duration<double>(SimClock::now() - start).count());
    if (got > 0) {
      const SimClock::time_point now = SimClock::now();
      arrival.take(chunk, static_cast<std::size_t>(got), now);
      std::vector<sim::Reply> replies = server.answer(chunk, static_cast<std::size_t>(got));
      const int speed = slave >= 0 ? yd1363::line_speed(slave) : 0;
      const int baud = speed != 0 && speed != speed_at_start ? speed : options.baud;
      if (arrival.ended())
        outbox.add(std::move(replies), arrival.first(), now, arrival.chars(), baud);
      else
        outbox.add(std::move(replies), now, now, static_cast<std::size_t>(got), baud);
    }
    const std::string due = outbox.take_due(SimClock::now());
    if (!due.empty() &&
        yd1363::write_tty(line, reinterpret_cast<const unsigned char*>(due.data()), due.size()) < 0) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = exit_with(ExitStatus::kPort);
      break;
    }
  }
  if (!options.link_path.empty() && !slave_name.empty()) remove_link(options.link_path, slave_name);
  close(line);
  if (slave >= 0) close(slave);
  if (log != nullptr) std::fclose(log);
  return status;
}
