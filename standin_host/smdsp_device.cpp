// The serial device of the stand-in host: a real line through termios.
#include "host/smdsp_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin_host/host_log.h"
#include "standin_host/port.h"
#include "standin_host/tty.h"

using standin::host;
using standin::record;

namespace {
constexpr unsigned int kMaxAddress = 0xFF;  // ADR is one byte on the line
}

SMDSPDevice::Port::~Port() {
  if (fd >= 0) close(fd);
}

void SMDSPDevice::Port::report_once(const std::string& what) {
  if (failure_reported) return;
  std::fprintf(stderr, "serial port %s: %s\n", path.empty() ? "(none)" : path.c_str(),
               what.c_str());
  failure_reported = true;
}

SMDSPDevice::SMDSPDevice() : port_(new Port) {}

SMDSPDevice::~SMDSPDevice() {
  if (host().recording) record(this, standin::PortDestroyed{});
}

void SMDSPDevice::Reset() {
  if (host().recording) record(this, standin::ExchangeReset{});
  port_->awaiting_reply = false;
}

// Takes "port" (a serial device path) and "reply_timeout_ms" (a positive integer, default
// Port::kDefaultReplyTimeoutMs) from config; a config that is not an object leaves the device
// without a line. Returns 0, or -1 after a line on stderr for an address that does not fit in
// ADR or a time-out that is not a positive integer; then nothing is changed.
int SMDSPDevice::Init(std::weak_ptr<SMDController>, unsigned int address,
                      const Json::Value& config) {
  if (address > kMaxAddress) {
    std::fprintf(stderr, "device address %u does not fit in one byte\n", address);
    return -1;
  }
  int timeout_ms = Port::kDefaultReplyTimeoutMs;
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
  if (config.isObject() && config["port"].isString()) port_->path = config["port"].asString();
  return 0;
}

int SMDSPDevice::RefreshStatus() {
  if (host().recording) record(this, standin::StatusRefresh{});
  return 1;
}

bool SMDSPDevice::IsProcessing() { return port_->awaiting_reply; }

bool SMDSPDevice::IsStalled() {
  return port_->awaiting_reply && Port::Clock::now() >= port_->reply_due;
}

// Returns len when all bytes went out, -1 when the port is not open or the line failed (told
// on stderr once; the port is closed).
int SMDSPDevice::SendData(const unsigned char* data, unsigned int len) {
  if (port_->fd < 0) return -1;
  if (standin::write_tty(port_->fd, data, len) < 0) {
    port_->report_once(std::string("line failed: ") + std::strerror(errno));
    ClosePort();
    return -1;
  }
  return static_cast<int>(len);
}

int SMDSPDevice::SendParityData(const unsigned char* data, unsigned int len, EnumParity) {
  return SendData(data, len);
}

// Records the call, then opens the configured line at baud_rate_ unless it is open. A device
// with no line configured fails quietly; any other failure is told on stderr.
int SMDSPDevice::OpenPort() {
  if (host().recording) record(this, standin::PortOpened{});
  if (port_->fd >= 0) return 0;
  if (port_->path.empty()) return -1;
  port_->fd = standin::open_tty(port_->path, baud_rate_);
  if (port_->fd < 0) return -1;
  port_->failure_reported = false;
  return 0;
}

// Closes the line, if open; the awaited reply can no longer come. Returns 0.
int SMDSPDevice::ClosePort() {
  if (port_->fd >= 0) close(port_->fd);
  port_->fd = -1;
  port_->awaiting_reply = false;
  return 0;
}
