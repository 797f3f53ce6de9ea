// Several devices on one line of the stand-in host: a pseudo-terminal whose master side plays
// the units at ADR 1 and ADR 2.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <json/value.h>

#include <chrono>
#include <string>
#include <thread>

#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "tests/standin_host/reply_catcher.h"
#include "yd1363_line/tty.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

std::string request_to(unsigned char adr, unsigned char cid2,
                       std::vector<unsigned char> info = {}) {
  return yd1363::encode({0x21, adr, 0x60, cid2, info});
}
std::string reply_from(unsigned char adr, unsigned char info) {
  return yd1363::encode({0x21, adr, 0x60, 0x00, {info}});
}

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::host().clear();
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    ASSERT_EQ(yd1363::make_raw(slave_), 0);
    configure(unit1, 1, name, 1000);
    configure(unit2, 2, name, 1000);
    ASSERT_EQ(unit1.OpenPort(), 0);
    ASSERT_EQ(unit2.OpenPort(), 0);  // the line is open already: the same line
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  static void configure(ReplyCatcher& dev, unsigned adr, const std::string& path, int timeout) {
    Json::Value config(Json::objectValue);
    config["port"] = path;
    config["reply_timeout_ms"] = timeout;
    ASSERT_EQ(dev.Init({}, adr, config), 0);
  }
  // Everything the units receive within wait_ms.
  std::string units_read(int wait_ms = 150) {
    std::string got;
    unsigned char buf[256];
    int n = 0;
    while ((n = yd1363::read_tty(master_, buf, sizeof buf, wait_ms)) > 0)
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    return got;
  }
  void units_write(const std::string& text) {
    ASSERT_GT(yd1363::write_tty(master_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size()),
              0);
  }
  // Pumps the line (through either device) for ms.
  void pump_for(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) ASSERT_GE(standin::pump(unit2, 20), 0);
  }

  int master_ = -1;
  int slave_ = -1;
  ReplyCatcher unit1;
  ReplyCatcher unit2;
};

TEST_F(BusTest, ARequestWaitsForTheExchangeOnTheLineThenGoesOut) {
  unit1.next_cid2 = 0x43;  // a round of two requests: the line stays unit 1's between them
  unit1.write_pmbus_cmd(0x60, 0x42);
  const unsigned char on[] = {0x10};
  EXPECT_GT(unit2.write_pmbus_cmd(0x60, 0x45, on, 1), 0);
  EXPECT_TRUE(unit2.IsProcessing());
  EXPECT_FALSE(unit2.IsStalled());
  EXPECT_EQ(units_read(), request_to(1, 0x42));
  units_write(reply_from(1, 0xA1));
  pump_for(100);
  EXPECT_EQ(units_read(), request_to(1, 0x43));
  unit1.next_cid2 = 0;
  units_write(reply_from(1, 0xA2));
  pump_for(100);
  EXPECT_EQ(units_read(), request_to(2, 0x45, {0x10}));  // unit 1's round is over
  units_write(reply_from(2, 0xB1));
  pump_for(100);
  ASSERT_EQ(unit1.replies.size(), 2u);
  ASSERT_EQ(unit2.replies.size(), 1u);
  EXPECT_EQ(unit2.replies[0].back(), 0xB1);
  EXPECT_FALSE(unit2.IsProcessing());
}

TEST_F(BusTest, AUnitThatDoesNotAnswerHoldsTheLineOnlyUntilItsTimeout) {
  char name[64];
  ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
  configure(unit1, 1, name, 100);  // the same line, a short time-out
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  EXPECT_EQ(units_read(50), request_to(1, 0x42));
  pump_for(150);
  EXPECT_TRUE(unit1.IsStalled());  // until the host resets it
  EXPECT_EQ(units_read(), request_to(2, 0x42));
  units_write(reply_from(1, 0xA1) + reply_from(2, 0xB1));  // unit 1 too late, unit 2 on time
  pump_for(100);
  EXPECT_TRUE(unit1.replies.empty());
  ASSERT_EQ(unit2.replies.size(), 1u);
  EXPECT_EQ(unit2.replies[0].back(), 0xB1);
  unit1.Reset();
  EXPECT_FALSE(unit1.IsStalled());
}

TEST_F(BusTest, AFrameFromAnotherAddressIsDroppedAndCountedNeverHandedToThatUnit) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  units_read();
  units_write(reply_from(2, 0xB1));  // unit 2 answers out of turn
  pump_for(100);
  EXPECT_TRUE(unit1.replies.empty());
  EXPECT_TRUE(unit2.replies.empty());
  EXPECT_EQ(standin::line_counts(unit1).other_address, 1u);
  units_write(reply_from(1, 0xA1));
  pump_for(100);
  ASSERT_EQ(unit1.replies.size(), 1u);
  EXPECT_EQ(unit1.replies[0].back(), 0xA1);
  EXPECT_EQ(units_read(), request_to(2, 0x42));
}

TEST_F(BusTest, AResetWhileWaitingDropsTheQueuedRequest) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  unit2.Reset();
  EXPECT_FALSE(unit2.IsProcessing());
  units_write(reply_from(1, 0xA1));
  pump_for(100);
  EXPECT_EQ(units_read(), request_to(1, 0x42));  // and nothing of unit 2
}

TEST_F(BusTest, ClosingTheLineEndsEveryExchangeOnIt) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  unit1.ClosePort();
  EXPECT_FALSE(unit1.IsProcessing());
  EXPECT_FALSE(unit2.IsProcessing());
  EXPECT_EQ(unit2.write_pmbus_cmd(0x60, 0x42), -1);
  ASSERT_EQ(unit2.OpenPort(), 0);
  units_read();
  EXPECT_GT(unit1.write_pmbus_cmd(0x60, 0x43), 0);  // open again for both
  EXPECT_EQ(units_read(), request_to(1, 0x43));
}

}  // namespace
