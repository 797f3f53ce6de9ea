// The stand-in host's state of one device's port: the line it shares with the other devices
// on it (standin_host/shared_line.h) and its own exchange.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/smdsp_device.h"
#include "yd1363_line/wire_time.h"
#include "yd1363_line/yd1363_frame.h"

namespace standin {
struct SharedLine;
}

struct SMDSPDevice::Port {
  using Clock = std::chrono::steady_clock;

  explicit Port(SMDSPDevice& owner) : device(owner) {}
  ~Port();  // leaves the line; the last port on it closes it

  // The line is configured and open.
  bool open() const;
  // Tells on stderr, once until the line opens again, that the line failed: "serial port
  // PATH: what".
  void report_once(const std::string& what);

  // This port holds its line and the line's exchange awaits the reply to its request.
  bool awaiting_reply() const;
  // The awaited reply did not come by the line's deadline (yd1363::Exchange::listen_until), or
  // did not come before: timed_out.
  bool overdue() const;

  SMDSPDevice& device;
  std::shared_ptr<standin::SharedLine> line;  // null when the device has no line
  int reply_timeout_ms = yd1363::kDefaultReplyTimeoutMs;
  std::string queued;                // a request waiting for the line, empty: none
  yd1363::Frame queued_frame;        // and the frame it is
  bool timed_out = false;            // its request's deadline passed with no reply: it stays
                                     // stalled until reset, closed or asked again
  unsigned long requests_sent = 0;   // requests written whole to the line
};
