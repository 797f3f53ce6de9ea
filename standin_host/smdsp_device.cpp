// The serial device of the stand-in host: a real line through termios.
#include "host/smdsp_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin_host/host_log.h"
#include "standin_host/port.h"
#include "standin_host/shared_line.h"
#include "yd1363_line/tty.h"

using standin::host;
using standin::record;

namespace {
constexpr unsigned int kMaxAddress = 0xFF;  // ADR is one byte on the line
}

SMDSPDevice::Port::~Port() { standin::detach(*this); }

bool SMDSPDevice::Port::open() const { return line && line->fd >= 0; }

bool SMDSPDevice::Port::awaiting_reply() const {
  return line && line->holder == this && line->exchange.awaiting();
}

bool SMDSPDevice::Port::overdue() const {
  return timed_out || (awaiting_reply() && yd1363::Clock::now() >= line->exchange.listen_until());
}

void SMDSPDevice::Port::report_once(const std::string& what) {
  if (line && line->failure_reported) return;
  std::fprintf(stderr, "serial port %s: %s\n", line ? line->path.c_str() : "(none)",
               what.c_str());
  if (line) line->failure_reported = true;
}

SMDSPDevice::SMDSPDevice() : port_(new Port(*this)) {}

SMDSPDevice::~SMDSPDevice() {
  if (host().recording) record(this, standin::PortDestroyed{});
}

void SMDSPDevice::Reset() {
  if (host().recording) record(this, standin::ExchangeReset{});
  standin::end_exchange(*port_);
}

// Takes "port" (a serial device path) and "reply_timeout_ms" (a positive integer, default
// yd1363::kDefaultReplyTimeoutMs) from config; a config that is not an object leaves the device
// without a line. Returns 0, or -1 after a line on stderr for an address that does not fit in
// ADR or a time-out that is not a positive integer; then nothing is changed. Devices given the
// same port share its line, one exchange at a time.
int SMDSPDevice::Init(std::weak_ptr<SMDController>, unsigned int address,
                      const Json::Value& config) {
  if (address > kMaxAddress) {
    std::fprintf(stderr, "device address %u does not fit in one byte\n", address);
    return -1;
  }
  int timeout_ms = yd1363::kDefaultReplyTimeoutMs;
  if (config.isObject() && config.isMember("reply_timeout_ms")) {
    const Json::Value& value = config["reply_timeout_ms"];
    if (!value.isInt() || value.asInt() <= 0) {
      std::fprintf(stderr, "\"reply_timeout_ms\" must be a positive integer\n");
      return -1;
    }
    timeout_ms = value.asInt();
  }
  address_ = address;
  port_->reply_timeout_ms = timeout_ms;
  const std::string path =
      config.isObject() && config["port"].isString() ? config["port"].asString() : "";
  standin::attach(*port_, path.empty() ? nullptr : standin::line_at(path));
  return 0;
}

int SMDSPDevice::RefreshStatus() {
  if (host().recording) record(this, standin::StatusRefresh{});
  return 1;
}

// A request waiting for the line counts: its exchange is on its way; so does one that timed
// out, until the host resets the device.
bool SMDSPDevice::IsProcessing() {
  return port_->awaiting_reply() || port_->timed_out || !port_->queued.empty();
}

bool SMDSPDevice::IsStalled() { return port_->overdue(); }

// Returns len when all bytes went out, -1 when the port is not open or the line failed (told
// on stderr once; the port is closed).
int SMDSPDevice::SendData(const unsigned char* data, unsigned int len) {
  if (!port_->open()) return -1;
  if (yd1363::write_tty(port_->line->fd, data, len) < 0) {
    port_->report_once(std::string("line failed: ") + std::strerror(errno));
    ClosePort();
    return -1;
  }
  return static_cast<int>(len);
}

int SMDSPDevice::SendParityData(const unsigned char* data, unsigned int len, EnumParity) {
  return SendData(data, len);
}

// Records the call, then opens the configured line at baud_rate_ unless it is open (the first
// device to open a shared line sets its speed, and its reply time-out how long the line
// settles before the first request goes out). A device with no line configured fails
// quietly; any other failure is told on stderr.
int SMDSPDevice::OpenPort() {
  if (host().recording) record(this, standin::PortOpened{});
  if (port_->open()) return 0;
  if (!port_->line) return -1;
  port_->line->fd = yd1363::open_tty(port_->line->path, baud_rate_);
  if (port_->line->fd < 0) return -1;
  port_->line->failure_reported = false;
  // Nothing goes out until the line settled: a reply still on its way is no answer of ours.
  port_->line->exchange.configure(baud_rate_, port_->reply_timeout_ms);
  port_->line->exchange.opened(yd1363::Clock::now());
  return 0;
}

// Closes the line, if open, for every device on it; no awaited reply can come any more.
// Returns 0.
int SMDSPDevice::ClosePort() {
  if (port_->line) standin::close_line(*port_->line);
  return 0;
}
