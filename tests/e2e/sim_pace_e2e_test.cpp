// kar-sim --pace against a request that comes in pieces, as a UART hands it over: the reply
// is all on the line no sooner than the whole request and the reply took at the line's speed,
// counted from the request's first character, and not that plus the request's time again.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bench_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit

double wire_ms(std::size_t chars, int baud) { return chars * kBitsPerCharacter * 1000.0 / baud; }

// A poll request (VER 0x21, CID1 0x60, CID2 0x42) to the unit at address 1, with no INFO:
// the checksum is the two's complement of the characters' sum, as four hex digits.
std::string poll_request() {
  const std::string body = "2101604200" "00";
  unsigned sum = 0;
  for (const char c : body) sum += static_cast<unsigned char>(c);
  char checksum[5];
  std::snprintf(checksum, sizeof checksum, "%04X", (~sum + 1) & 0xFFFF);
  return "~" + body + checksum + "\r";
}

struct PaceCase {
  const char* name;
  const char* what;
  std::vector<std::string> sim_args;
  int our_baud;       // the speed this end sets on the pty; 0 leaves it
  int paced_baud;     // the speed the reply must be paced at
  double gap_ms;      // between the request's characters; 0: one at a time, as fast as they go
  double late_ms;     // the reply's own delay
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.what; }

class SimPace : public BenchOnPty, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(SimPace, ReplyWaitsForTheWholeRequestOnceFromItsFirstCharacter) {
  const PaceCase& c = GetParam();
  std::vector<std::string> args = {"--pace"};
  args.insert(args.end(), c.sim_args.begin(), c.sim_args.end());
  ASSERT_FALSE(start_unit(args).empty());
  const int fd = open(pty_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  cfmakeraw(&tio);
  if (c.our_baud == 1200) cfsetspeed(&tio, B1200);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);

  const std::string request = poll_request();
  const Clock::time_point first = Clock::now();
  for (const char ch : request) {
    ASSERT_EQ(write(fd, &ch, 1), 1);
    // Each character on its own, so that kar-sim reads the request in pieces.
    std::this_thread::sleep_for(Ms(c.gap_ms > 0 ? c.gap_ms : 1.0));
  }
  std::string reply;
  while (reply.empty() || reply.back() != '\r') {
    pollfd watch{fd, POLLIN, 0};
    ASSERT_GT(poll(&watch, 1, 5000), 0) << "no reply; so far: " << reply;
    char buf[256];
    const ssize_t got = read(fd, buf, sizeof buf);
    ASSERT_GT(got, 0);
    reply.append(buf, static_cast<std::size_t>(got));
  }
  const double done_ms = Ms(Clock::now() - first).count();
  close(fd);

  const double request_ms = wire_ms(request.size(), c.paced_baud);
  const double earliest = request_ms + c.late_ms + wire_ms(reply.size(), c.paced_baud);
  EXPECT_GE(done_ms, earliest) << c.what << ": " << request.size() << " request and "
                               << reply.size() << " reply characters at " << c.paced_baud;
  // The request's time counted twice would put the reply a further request_ms out.
  EXPECT_LT(done_ms, earliest + 0.9 * request_ms) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SimPace,
    ::testing::Values(
        PaceCase{"Burst", "characters as fast as they go", {"--baud", "1200"}, 0, 1200, 0, 0},
        PaceCase{"LinePace", "characters at the line's pace", {"--baud", "1200"}, 0, 1200, 8.4, 0},
        PaceCase{"Late", "a late reply", {"--baud", "1200", "--fault", "late", "--late-ms", "300"}, 0,
                 1200, 0, 300},
        PaceCase{"SpeedSetHere", "the speed this end set, not --baud", {"--baud", "9600"}, 1200, 1200, 0,
                 0}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

}  // namespace
