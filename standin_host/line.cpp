// The host loop's side of a device's serial line.
#include "standin_host/line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "standin_host/codec_state.h"
#include "standin_host/port.h"
#include "standin_host/shared_line.h"
#include "yd1363_line/tty.h"

namespace standin {
namespace {

constexpr std::size_t kPumpChunk = 512;  // several replies' worth at once

}  // namespace

int pump(SMDSPDevice& device, int wait_ms) {
  SMDSPDevice::Port& port = *device.port_;
  if (!port.open()) {
    port.report_once("not open");
    return -1;
  }
  SharedLine& line = *port.line;
  hand_on_if_done(line);
  // Not past what falls due on the line, so that a deadline or a settling ends on time.
  const auto due = next_due(line);
  if (due != yd1363::Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - yd1363::Clock::now());
    wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, wait_ms));
  }
  unsigned char chunk[kPumpChunk];
  const int got = yd1363::read_tty(line.fd, chunk, sizeof chunk, wait_ms);
  if (got < 0) {
    port.report_once(std::string("line failed: ") + std::strerror(errno));
    device.ClosePort();
    return -1;
  }
  SMDSPDevice& receiver = line.holder != nullptr ? line.holder->device : device;
  if (got > 0) receiver.process(chunk, static_cast<unsigned int>(got));
  hand_on_if_done(line);
  return got;
}

LineCounts line_counts(const PMBusProtocol& device) { return device.codec_->counts; }

std::vector<long> take_reply_delays(PMBusProtocol& device) {
  std::vector<long> delays;
  delays.swap(device.codec_->reply_delays);
  return delays;
}

unsigned long requests_sent(const SMDSPDevice& device) { return device.port_->requests_sent; }

bool settling(const SMDSPDevice& device) {
  const SMDSPDevice::Port& port = *device.port_;
  if (!port.open()) return false;
  const auto now = yd1363::Clock::now();
  return port.line->exchange.clear_at(static_cast<unsigned char>(device.address_), now) > now;
}

}  // namespace standin
