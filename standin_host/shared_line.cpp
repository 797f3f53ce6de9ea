#include "standin_host/shared_line.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "standin_host/port.h"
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

// Sends the holder's frame; whatever came before it cannot be its reply. A line that fails
// is closed.
int transmit(SMDSPDevice::Port& port, const std::string& wire) {
  yd1363::discard_input(port.line->fd);
  const int sent = port.device.SendData(reinterpret_cast<const unsigned char*>(wire.data()),
                                        static_cast<unsigned int>(wire.size()));
  if (sent < 0) return -1;
  port.await_reply(wire.size());
  return sent;
}

// Gives the free line to the first port waiting whose frame goes out; one whose frame fails
// closes the line, and with it the queue.
void start_next(SharedLine& line) {
  while (line.holder == nullptr && !line.waiting.empty() && line.fd >= 0) {
    SMDSPDevice::Port* next = line.waiting.front();
    line.waiting.pop_front();
    std::string wire;
    wire.swap(next->queued);
    line.holder = next;
    if (transmit(*next, wire) < 0) return;
  }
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

int request(SMDSPDevice::Port& port, const std::string& wire) {
  SharedLine* line = port.line.get();
  if (line == nullptr || line->fd < 0) return -1;
  if (line->holder == nullptr) line->holder = &port;
  if (line->holder == &port) return transmit(port, wire);
  port.awaiting_reply = false;
  if (port.queued.empty()) line->waiting.push_back(&port);
  port.queued = wire;
  return static_cast<int>(wire.size());
}

void end_exchange(SMDSPDevice::Port& port) {
  port.awaiting_reply = false;
  port.queued.clear();
  SharedLine* line = port.line.get();
  if (line == nullptr) return;
  erase_port(line->waiting, &port);
  if (line->holder == &port) {
    line->holder = nullptr;
    start_next(*line);
  }
}

void hand_on_if_done(SharedLine& line) {
  SMDSPDevice::Port* holder = line.holder;
  if (holder == nullptr || (holder->awaiting_reply && !holder->overdue())) return;
  line.holder = nullptr;  // an overdue holder stays stalled until the host resets it
  start_next(line);
}

void close_line(SharedLine& line) {
  if (line.fd >= 0) ::close(line.fd);
  line.fd = -1;
  line.holder = nullptr;
  line.waiting.clear();
  for (SMDSPDevice::Port* port : line.ports) {
    port->awaiting_reply = false;
    port->queued.clear();
  }
}

}  // namespace standin
