// The stand-in host's state of one device's port: the line it shares with the other devices
// on it (standin_host/shared_line.h) and its own exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/smdsp_device.h"
#include "standin_host/tty.h"

namespace standin {
struct SharedLine;
}

struct SMDSPDevice::Port {
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultReplyTimeoutMs = 1000;  // a 0x42 reply takes ~90 ms at 9600 baud

  explicit Port(SMDSPDevice& owner) : device(owner) {}
  ~Port();  // leaves the line; the last port on it closes it

  // The line is configured and open.
  bool open() const;
  // Tells on stderr, once until the line opens again, that the line failed: "serial port
  // PATH: what".
  void report_once(const std::string& what);

  // A request of request_chars characters went out: its reply is due within the time-out
  // after the line has carried it at the device's speed (10 bits a character), since the
  // write returns as soon as the port has taken the characters.
  void await_reply(std::size_t request_chars) {
    awaiting_reply = true;
    const long long baud = device.baud_rate_ > 0 ? device.baud_rate_ : 0;
    const long long bits = static_cast<long long>(request_chars) * standin::kBitsPerCharacter;
    const auto on_line = std::chrono::microseconds(baud == 0 ? 0 : bits * 1000000 / baud);
    reply_due = Clock::now() + on_line + std::chrono::milliseconds(reply_timeout_ms);
  }
  bool overdue() const { return awaiting_reply && Clock::now() >= reply_due; }

  SMDSPDevice& device;
  std::shared_ptr<standin::SharedLine> line;  // null when the device has no line
  int reply_timeout_ms = kDefaultReplyTimeoutMs;
  std::string queued;                // a request waiting for the line, empty: none
  bool awaiting_reply = false;       // a request went out and its reply has not come
  Clock::time_point reply_due;       // when the awaited reply is overdue
};
