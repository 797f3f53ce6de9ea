#include "standin_host/shared_line.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "standin_host/codec_state.h"
#include "standin_host/port.h"
#include "yd1363_line/frame_trace.h"
#include "yd1363_line/tty.h"

namespace standin {
namespace {

std::map<std::string, std::weak_ptr<SharedLine>>& lines() {
  static std::map<std::string, std::weak_ptr<SharedLine>> by_path;
  return by_path;
}

template <typename Container>
void erase_port(Container& ports, SMDSPDevice::Port* port) {
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

unsigned char adr_of(const SMDSPDevice::Port& port) {
  return static_cast<unsigned char>(port.device.address_);
}

bool clear(const SharedLine& line, const SMDSPDevice::Port& port, yd1363::Clock::time_point now) {
  return line.exchange.clear_at(adr_of(port), now) <= now;
}

// Sends the holder's frame; whatever came before it cannot be its reply. A line that fails
// is closed.
int transmit(SMDSPDevice::Port& port, const yd1363::Frame& frame, const std::string& wire) {
  SharedLine& line = *port.line;
  yd1363::discard_input(line.fd);
  line.exchange.discard();
  yd1363::trace_frame("-> ", wire);
  const int sent = port.device.SendData(reinterpret_cast<const unsigned char*>(wire.data()),
                                        static_cast<unsigned int>(wire.size()));
  if (sent < 0) return -1;
  line.exchange.configure(port.device.baud_rate_, port.reply_timeout_ms);
  line.exchange.sent(frame, wire, yd1363::Clock::now());
  port.timed_out = false;
  ++port.requests_sent;
  return sent;
}

// Gives the free line to the first port waiting whose address is clear and whose frame goes
// out; one whose frame fails closes the line, and with it the queue.
void start_next(SharedLine& line) {
  while (line.holder == nullptr && line.fd >= 0) {
    const auto now = yd1363::Clock::now();
    const auto next = std::find_if(line.waiting.begin(), line.waiting.end(),
                                   [&](const SMDSPDevice::Port* p) { return clear(line, *p, now); });
    if (next == line.waiting.end()) return;
    SMDSPDevice::Port* port = *next;
    line.waiting.erase(next);
    std::string wire;
    wire.swap(port->queued);
    line.holder = port;
    if (transmit(*port, port->queued_frame, wire) < 0) return;
  }
}

// Ends the wait of the holder's request once its deadline passed: what the line left
// unfinished is cut, and the address settles. Returns true when the wait ended so.
bool expire(SharedLine& line, SMDSPDevice::Port& holder) {
  std::vector<yd1363::Heard> cut;
  if (!line.exchange.expire(yd1363::Clock::now(), cut)) return false;
  for (const yd1363::Heard& h : cut) take_dropped(line, holder.device, h);
  return true;
}

}  // namespace

std::shared_ptr<SharedLine> line_at(const std::string& path) {
  std::shared_ptr<SharedLine> line = lines()[path].lock();
  if (!line) {
    line = std::make_shared<SharedLine>();
    line->path = path;
    lines()[path] = line;
  }
  return line;
}

void attach(SMDSPDevice::Port& port, const std::shared_ptr<SharedLine>& line) {
  if (port.line == line) return;
  detach(port);
  port.line = line;
  if (line) line->ports.push_back(&port);
}

void detach(SMDSPDevice::Port& port) {
  if (!port.line) return;
  end_exchange(port);
  std::shared_ptr<SharedLine> line = std::move(port.line);
  erase_port(line->ports, &port);
  if (line->ports.empty() && line->fd >= 0) close_line(*line);
}

int request(SMDSPDevice::Port& port, const yd1363::Frame& frame, const std::string& wire) {
  SharedLine* line = port.line.get();
  if (line == nullptr || line->fd < 0) return -1;
  if (line->holder == nullptr && clear(*line, port, yd1363::Clock::now())) line->holder = &port;
  if (line->holder == &port) return transmit(port, frame, wire);
  port.timed_out = false;
  if (port.queued.empty()) line->waiting.push_back(&port);
  port.queued = wire;
  port.queued_frame = frame;
  return static_cast<int>(wire.size());
}

void end_exchange(SMDSPDevice::Port& port) {
  port.timed_out = false;
  port.queued.clear();
  SharedLine* line = port.line.get();
  if (line == nullptr) return;
  erase_port(line->waiting, &port);
  if (line->holder == &port) {
    if (line->exchange.awaiting()) {
      expire(*line, port);
      line->exchange.abandon();  // given up before its deadline: nothing to settle
    }
    line->holder = nullptr;
    start_next(*line);
  }
}

void hand_on_if_done(SharedLine& line) {
  SMDSPDevice::Port* holder = line.holder;
  if (holder != nullptr) {
    if (holder->awaiting_reply() && !holder->overdue()) return;
    if (holder->awaiting_reply() && expire(line, *holder)) holder->timed_out = true;
    line.holder = nullptr;  // an overdue holder stays stalled until the host resets it
  }
  start_next(line);
}

yd1363::Clock::time_point next_due(const SharedLine& line) {
  const auto now = yd1363::Clock::now();
  auto due = yd1363::Clock::time_point::max();
  if (line.holder != nullptr && line.holder->awaiting_reply()) due = line.exchange.listen_until();
  if (line.holder == nullptr)
    for (const SMDSPDevice::Port* port : line.waiting)
      due = std::min(due, line.exchange.clear_at(adr_of(*port), now));
  return due;
}

void close_line(SharedLine& line) {
  if (line.fd >= 0) ::close(line.fd);
  line.fd = -1;
  line.holder = nullptr;
  line.waiting.clear();
  line.exchange.abandon();
  for (SMDSPDevice::Port* port : line.ports) {
    port->timed_out = false;
    port->queued.clear();
  }
}

}  // namespace standin
