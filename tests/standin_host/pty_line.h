// A pseudo-terminal pair for tests of the stand-in host's port: the slave side is the devices'
// serial line, the master side plays the unit (or the units of a bus).
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <json/value.h>

#include <chrono>
#include <string>

#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "tests/standin_host/reply_catcher.h"
#include "yd1363_line/frame_trace.h"
#include "yd1363_line/tty.h"

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::host().recording = true;
    standin::host().clear();
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_path_ = name;
    ASSERT_EQ(yd1363::make_raw(slave_), 0);
  }
  void TearDown() override {
    yd1363::set_frame_trace(nullptr);
    if (master_ >= 0) close(master_);
    close(slave_);
    standin::host().clear();
  }

  // Gives device the line, the address adr and the reply time-out (Init, not yet OpenPort).
  void configure(ReplyCatcher& device, unsigned adr, int reply_timeout_ms = 1000) {
    Json::Value config(Json::objectValue);
    config["port"] = slave_path_;
    config["reply_timeout_ms"] = reply_timeout_ms;
    ASSERT_EQ(device.Init({}, adr, config), 0);
  }

  // What the unit side receives: up to want characters, while each read gets bytes within
  // wait_ms.
  std::string unit_reads(std::size_t want, int wait_ms = 1000) {
    std::string got;
    unsigned char buf[256];
    while (got.size() < want) {
      const int n = yd1363::read_tty(master_, buf, sizeof buf, wait_ms);
      if (n <= 0) break;
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    return got;
  }
  // Everything the unit side receives until the line is quiet for wait_ms.
  std::string unit_reads_all(int wait_ms = 150) { return unit_reads(std::string::npos, wait_ms); }

  void unit_writes(const std::string& text) {
    ASSERT_EQ(yd1363::write_tty(master_, reinterpret_cast<const unsigned char*>(text.data()),
                                text.size()),
              static_cast<int>(text.size()));
  }

  // Pumps the line through device until the line settled after it opened (a reply time-out
  // of quiet): only then do requests go out.
  void settle(ReplyCatcher& device) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (standin::settling(device) && std::chrono::steady_clock::now() < end)
      ASSERT_GE(standin::pump(device, 20), 0);
    ASSERT_FALSE(standin::settling(device));
  }
  // Pumps the line through device for ms.
  void pump_for(ReplyCatcher& device, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) ASSERT_GE(standin::pump(device, 20), 0);
  }
  // Pumps the line through device until it holds `replies` replies and `errors` refused
  // frames, or a second passes.
  void pump_until(ReplyCatcher& device, std::size_t replies, int errors = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while ((device.replies.size() < replies || device.errors < errors) &&
           std::chrono::steady_clock::now() < end)
      ASSERT_GE(standin::pump(device, 50), 0);
  }

  int master_ = -1;  // the unit's side; -1 once a test has closed it
  int slave_ = -1;
  std::string slave_path_;
};
