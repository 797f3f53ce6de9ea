// The host loop's side of a device's serial line.
#include "standin_host/line.h"

#include <cerrno>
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

}  // namespace standin
