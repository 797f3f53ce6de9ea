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
#include <deque>
#include <string>
#include <vector>

#include "standin_host/line.h"
#include "standin_host/tty.h"
#include "tools/common/stop_signal.h"
#include "tools/simulator/sim_options.h"
#include "tools/simulator/sim_server.h"

namespace {

using SimClock = std::chrono::steady_clock;

constexpr int kIdleWaitMs = 100;  // how often scenario steps and a stop request are looked at
constexpr std::size_t kReadChunk = 512;
constexpr int kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
// Exit statuses, one per kind of failure (documented in kar-sim --help).
constexpr int kExitUsage = 2;        // the command line is wrong
constexpr int kExitScenario = 4;     // the scenario is not JSON or not a scenario
constexpr int kExitLine = 5;         // the device, pseudo-terminal or link does not open, or failed
constexpr int kExitFile = 6;         // a scenario, log or state file cannot be read or written

void on_stop_signals() {
  tools::install_stop_handlers();
  signal(SIGPIPE, SIG_IGN);
}

// Points link at target, replacing what was there by a rename, so that a host that opens the
// link meanwhile finds the old target or the new one, never nothing.
bool make_link(const std::string& link, const std::string& target) {
  const std::string partial = link + ".partial";
  unlink(partial.c_str());
  if (symlink(target.c_str(), partial.c_str()) == 0 && rename(partial.c_str(), link.c_str()) == 0)
    return true;
  std::fprintf(stderr, "kar-sim: cannot make the link %s: %s\n", link.c_str(),
               std::strerror(errno));
  unlink(partial.c_str());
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
// survives hosts that come and go. Returns the descriptor to serve on, or -1 after a message.
int open_line(const sim::SimOptions& options, int& slave, std::string& slave_name) {
  if (!options.device.empty()) return standin::open_tty(options.device, options.baud);
  int master = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || standin::make_raw(slave) != 0 ||
      fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    std::fprintf(stderr, "kar-sim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return -1;
  }
  slave_name = name;
  if (!options.link_path.empty() && !make_link(options.link_path, slave_name)) return -1;
  std::printf("pty %s\n", name);
  std::fflush(stdout);
  return master;
}

// The replies on their way. With pacing a reply begins after the request's characters have
// crossed the line at the baud (and after the reply ahead of it), and goes out a character at
// a time as the line would carry it, so that a host sees its first character first; without,
// each goes out whole when it is due.
class Outbox {
 public:
  Outbox(bool pace, int baud) : pace_(pace), baud_(baud) {}

  // A request read in pieces has ended on the line at the earliest its own time after its
  // last piece came.
  void add(std::vector<sim::Reply> replies) {
    const SimClock::time_point now = SimClock::now();
    for (sim::Reply& reply : replies) {
      SimClock::time_point start = now + std::chrono::milliseconds(reply.delay_ms);
      if (pace_) start = std::max(start + wire_time(reply.request_chars), line_free_);
      line_free_ = start + (pace_ ? wire_time(reply.wire.size()) : SimClock::duration());
      queue_.push_back({start, std::move(reply.wire), 0});
    }
    std::stable_sort(queue_.begin(), queue_.end(),
                     [](const Pending& a, const Pending& b) { return a.start < b.start; });
  }
  // Milliseconds until the next character is due, at most cap.
  int wait_ms(int cap) const {
    if (queue_.empty()) return cap;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due(queue_.front()) -
                                                                   SimClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, cap));
  }
  // Writes the characters that are due; false when the line failed.
  bool send_due(int line) {
    const SimClock::time_point now = SimClock::now();
    while (!queue_.empty() && due(queue_.front()) <= now) {
      Pending& reply = queue_.front();
      std::size_t end = reply.wire.size();
      if (pace_)  // the characters that have crossed the line by now
        end = std::min<std::size_t>(
            end, static_cast<std::size_t>((now - reply.start) / wire_time(1)));
      end = std::max(end, reply.sent + 1);
      if (standin::write_tty(line, reinterpret_cast<const unsigned char*>(reply.wire.data()) +
                                       reply.sent,
                             end - reply.sent) < 0)
        return false;
      reply.sent = end;
      if (reply.sent == reply.wire.size()) queue_.pop_front();
    }
    return true;
  }

 private:
  struct Pending {
    SimClock::time_point start;
    std::string wire;
    std::size_t sent;  // characters written so far
  };
  // When the next character of reply is all on the line (its start without pacing).
  SimClock::time_point due(const Pending& reply) const {
    return pace_ ? reply.start + wire_time(reply.sent + 1) : reply.start;
  }
  SimClock::duration wire_time(std::size_t chars) const {
    return std::chrono::duration_cast<SimClock::duration>(
        std::chrono::duration<double>(static_cast<double>(chars) * kBitsPerCharacter / baud_));
  }

  bool pace_;
  int baud_;
  std::deque<Pending> queue_;
  SimClock::time_point line_free_{};
};

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions options;
  switch (sim::parse_options(argc, argv, options)) {
    case sim::Parsed::kHelp:
    case sim::Parsed::kVersion: return 0;
    case sim::Parsed::kUsageError: return kExitUsage;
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
      return loaded == sim::ScenarioLoad::kFileProblem ? kExitFile : kExitScenario;
    }
    units.emplace_back(static_cast<unsigned char>(address), scenario);
  }
  std::FILE* log = nullptr;
  if (!options.log_path.empty() && (log = std::fopen(options.log_path.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "kar-sim: cannot write %s: %s\n", options.log_path.c_str(),
                 std::strerror(errno));
    return kExitFile;
  }
  if (options.verbose) standin::set_frame_trace(stderr);
  sim::Server server(std::move(units), options.faults, log, options.state_out_path);
  if (!server.write_state()) return kExitFile;

  on_stop_signals();
  int slave = -1;
  std::string slave_name;
  const int line = open_line(options, slave, slave_name);
  if (line < 0) return kExitLine;
  const auto start = SimClock::now();
  Outbox outbox(options.pace, options.baud);
  int status = 0;
  unsigned char chunk[kReadChunk];
  while (!tools::stop_requested()) {
    const int got = standin::read_tty(line, chunk, sizeof chunk, outbox.wait_ms(kIdleWaitMs));
    if (got < 0) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = kExitLine;
      break;
    }
    server.advance(std::chrono::duration<double>(SimClock::now() - start).count());
    if (got > 0)
      outbox.add(server.answer(chunk, static_cast<std::size_t>(got)));
    if (!outbox.send_due(line)) {
      std::fprintf(stderr, "kar-sim: line failed: %s\n", std::strerror(errno));
      status = kExitLine;
      break;
    }
  }
  if (!options.link_path.empty() && !slave_name.empty()) remove_link(options.link_path, slave_name);
  close(line);
  if (slave >= 0) close(slave);
  if (log != nullptr) std::fclose(log);
  return status;
}
