// A bus on one paced line: kar-sim plays D units with --pace, so that the pseudo-terminal
// carries the characters no faster than a 9600-baud line; D plug-in devices share the line
// and are polled in turn, as the host does. Prints the bus cycle time, the wire time of one
// round per unit, and their ratio: what the host and the plug-in add to the line's own time.
//   kar_bus_bench --sim PATH --units D [--cycles N]
// Under callgrind (--instr-atstart=no --toggle-collect='KAR::*'), the plug-in's instructions
// per device-round are the count divided by D x N: the measured cycles only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "benchmarks/wire_time.h"
#include "device/kar.h"
#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplyTimeoutMs = 5000;  // generous: under callgrind the host side is slow
constexpr int kPumpSliceMs = 50;
// INFO bytes of kar-sim's replies to the five poll requests, in poll order.
constexpr unsigned char kPollCid2[] = {0x42, 0x43, 0x47, 0x82, 0x85};
constexpr std::size_t kReplyInfo[] = {30, 19, 12, 13, 11};

// The characters one round puts on the line, both ways.
unsigned round_chars() {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < sizeof kPollCid2; ++i) {
    chars += yd1363::encode({0x21, 1, kar::kCid1, kPollCid2[i], {}}).size();
    chars += yd1363::encode({0x21, 1, kar::kCid1, 0, std::vector<unsigned char>(kReplyInfo[i])})
                 .size();
  }
  return static_cast<unsigned>(chars);
}

// kar-sim on a new pseudo-terminal; returns its pid and the slave path.
pid_t start_sim(const std::string& sim, int units, std::string& pty) {
  std::string addresses;
  for (int a = 1; a <= units; ++a) addresses += (a > 1 ? "," : "") + std::to_string(a);
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(sim.c_str(), sim.c_str(), "--pace", "--address", addresses.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::FILE* lines = fdopen(out[0], "r");
  char line[256] = {};
  if (lines == nullptr || std::fgets(line, sizeof line, lines) == nullptr ||
      std::strncmp(line, "pty ", 4) != 0)
    return -1;
  pty.assign(line + 4, std::strcspn(line + 4, "\n"));
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sim;
  int units = 1;
  int cycles = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--sim") sim = argv[i + 1];
    if (arg == "--units") units = std::atoi(argv[i + 1]);
    if (arg == "--cycles") cycles = std::atoi(argv[i + 1]);
  }
  std::string pty;
  const pid_t sim_pid = sim.empty() || units < 1 ? -1 : start_sim(sim, units, pty);
  if (sim_pid < 0) {
    std::fprintf(stderr, "usage: kar_bus_bench --sim PATH --units D [--cycles N]\n");
    return 2;
  }
  std::FILE* table = fdopen(dup(STDOUT_FILENO), "w");
  std::freopen("/dev/null", "w", stdout);  // the plug-in's "rvSize is " lines

  long published = 0;
  standin::host().recording = true;
  standin::host().listener = [&published](const standin::HostCall& call) {
    if (standin::as<standin::RecordPublished>(call) != nullptr) ++published;
  };
  std::vector<std::unique_ptr<KAR>> devices;
  for (int a = 1; a <= units; ++a) {
    devices.push_back(std::make_unique<KAR>());
    Json::Value line(Json::objectValue);
    line["port"] = pty;
    line["reply_timeout_ms"] = kReplyTimeoutMs;
    devices.back()->Init({}, static_cast<unsigned>(a), line);
    devices.back()->InitSetting(Json::Value(Json::objectValue));
    if (devices.back()->OpenPort() != 0) return 5;
  }
  auto cycle = [&] {
    for (auto& device : devices) {
      device->RefreshStatus();
      while (device->IsProcessing() && !device->IsStalled())
        if (standin::pump(*device, kPumpSliceMs) < 0) std::exit(5);
      device->Reset();
      standin::host().calls.clear();
    }
  };
  cycle();  // the first rounds: settings read, line warm
  published = 0;
  CALLGRIND_START_INSTRUMENTATION;
  const auto start = Clock::now();
  for (int c = 0; c < cycles; ++c) cycle();
  CALLGRIND_STOP_INSTRUMENTATION;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / cycles;
  const double wire = units * benchmarks::wire_seconds(round_chars());
  std::fprintf(table, "%6d  %13.1f  %13.1f  %6.3f  %5.1f %%  %ld/%ld\n", units, seconds * 1000,
               wire * 1000, seconds / wire, (seconds / wire - 1) * 100, published,
               static_cast<long>(units) * cycles);
  std::fflush(table);
  devices.clear();
  kill(sim_pid, SIGTERM);
  waitpid(sim_pid, nullptr, 0);
  return published == static_cast<long>(units) * cycles ? 0 : 7;
}
