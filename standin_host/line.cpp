// The host loop's side of a device's serial line.
#include "standin_host/line.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "standin_host/codec_state.h"
#include "standin_host/frame_trace.h"
#include "standin_host/port.h"
#include "standin_host/shared_line.h"
#include "standin_host/tty.h"
#include "standin_host/yd1363_frame.h"

namespace standin {
namespace {

constexpr std::size_t kPumpChunk = 512;  // several replies' worth at once
std::FILE* g_trace = nullptr;
bool g_trace_times = false;
std::chrono::steady_clock::time_point g_trace_start;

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
  const int got = read_tty(line.fd, chunk, sizeof chunk, wait_ms);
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

void set_frame_trace(std::FILE* out, bool with_times) {
  g_trace = out;
  g_trace_times = with_times;
  g_trace_start = std::chrono::steady_clock::now();
}

LineCounts line_counts(const PMBusProtocol& device) { return device.codec_->counts; }

void trace_frame(const char* direction, const std::string& wire, const char* note) {
  if (g_trace == nullptr) return;
  std::string line;
  if (g_trace_times) {
    char at[24];
    std::snprintf(at, sizeof at, "%8.3f ",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - g_trace_start)
                      .count());
    line = at;
  }
  line += direction;
  const std::size_t end =
      !wire.empty() && wire.back() == yd1363::kEoi ? wire.size() - 1 : wire.size();
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(wire[i]);
    if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    }
  }
  if (note != nullptr) line = line + "  [" + note + "]";
  std::fprintf(g_trace, "%s\n", line.c_str());
  std::fflush(g_trace);
}

}  // namespace standin
