// The stand-in host's state of one device's serial line.
#pragma once

#include <chrono>
#include <string>

#include "host/smdsp_device.h"

struct SMDSPDevice::Port {
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultReplyTimeoutMs = 1000;  // a 0x42 reply takes ~90 ms at 9600 baud

  ~Port();  // closes the line

  // Tells on stderr, once until the port opens again, that the line failed: "serial port
  // PATH: what".
  void report_once(const std::string& what);

  // A request went out: its reply is due within the time-out from now.
  void await_reply() {
    awaiting_reply = true;
    reply_due = Clock::now() + std::chrono::milliseconds(reply_timeout_ms);
  }

  std::string path;                  // serial device, empty when the device has no line
  int fd = -1;                       // open descriptor, -1 when closed
  int reply_timeout_ms = kDefaultReplyTimeoutMs;
  bool awaiting_reply = false;       // a request went out and its reply has not come
  Clock::time_point reply_due;       // when the awaited reply is overdue
  bool failure_reported = false;     // the line's failure is on stderr; say it only once
};
