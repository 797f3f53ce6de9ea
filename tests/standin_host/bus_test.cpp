// Several devices on one line of the stand-in host: a pseudo-terminal whose master side plays
// the units at ADR 1 and ADR 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_host/line.h"
#include "tests/standin_host/pty_line.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

std::string request_to(unsigned char adr, unsigned char cid2,
                       std::vector<unsigned char> info = {}) {
  return yd1363::encode({0x21, adr, 0x60, cid2, info});
}
std::string reply_from(unsigned char adr, unsigned char info) {
  return yd1363::encode({0x21, adr, 0x60, 0x00, {info}});
}

class BusTest : public PtyLineTest {
 protected:
  void SetUp() override {
    PtyLineTest::SetUp();
    if (HasFatalFailure()) return;
    configure(unit1, 1);
    configure(unit2, 2);
    ASSERT_EQ(unit1.OpenPort(), 0);
    ASSERT_EQ(unit2.OpenPort(), 0);  // the line is open already: the same line
    settle(unit2);
  }

  ReplyCatcher unit1;
  ReplyCatcher unit2;  // either device pumps the line; the tests pump through this one
};

TEST_F(BusTest, ARequestWaitsForTheExchangeOnTheLineThenGoesOut) {
  unit1.next_cid2 = 0x43;  // a round of two requests: the line stays unit 1's between them
  unit1.write_pmbus_cmd(0x60, 0x42);
  const unsigned char on[] = {0x10};
  EXPECT_GT(unit2.write_pmbus_cmd(0x60, 0x45, on, 1), 0);
  EXPECT_TRUE(unit2.IsProcessing());
  EXPECT_FALSE(unit2.IsStalled());
  EXPECT_EQ(unit_reads_all(), request_to(1, 0x42));
  unit_writes(reply_from(1, 0xA1));
  pump_for(unit2, 100);
  EXPECT_EQ(unit_reads_all(), request_to(1, 0x43));
  unit1.next_cid2 = 0;
  unit_writes(reply_from(1, 0xA2));
  pump_for(unit2, 100);
  EXPECT_EQ(unit_reads_all(), request_to(2, 0x45, {0x10}));  // unit 1's round is over
  unit_writes(reply_from(2, 0xB1));
  pump_for(unit2, 100);
  ASSERT_EQ(unit1.replies.size(), 2u);
  ASSERT_EQ(unit2.replies.size(), 1u);
  EXPECT_EQ(unit2.replies[0].back(), 0xB1);
  EXPECT_FALSE(unit2.IsProcessing());
}

TEST_F(BusTest, AUnitThatDoesNotAnswerHoldsTheLineOnlyUntilItsTimeout) {
  configure(unit1, 1, 100);  // the same line, a short time-out
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  EXPECT_EQ(unit_reads_all(50), request_to(1, 0x42));
  pump_for(unit2, 150);
  EXPECT_TRUE(unit1.IsStalled());  // until the host resets it
  EXPECT_EQ(unit_reads_all(), request_to(2, 0x42));
  unit_writes(reply_from(1, 0xA1) + reply_from(2, 0xB1));  // unit 1 too late, unit 2 on time
  pump_for(unit2, 100);
  EXPECT_TRUE(unit1.replies.empty());
  ASSERT_EQ(unit2.replies.size(), 1u);
  EXPECT_EQ(unit2.replies[0].back(), 0xB1);
  unit1.Reset();
  EXPECT_FALSE(unit1.IsStalled());
}

TEST_F(BusTest, AFrameFromAnotherAddressIsDroppedAndCountedNeverHandedToThatUnit) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  unit_reads_all();
  unit_writes(reply_from(2, 0xB1));  // unit 2 answers out of turn
  pump_for(unit2, 100);
  EXPECT_TRUE(unit1.replies.empty());
  EXPECT_TRUE(unit2.replies.empty());
  EXPECT_EQ(standin::line_counts(unit1).other_address, 1u);
  unit_writes(reply_from(1, 0xA1));
  pump_for(unit2, 100);
  ASSERT_EQ(unit1.replies.size(), 1u);
  EXPECT_EQ(unit1.replies[0].back(), 0xA1);
  EXPECT_EQ(unit_reads_all(), request_to(2, 0x42));
}

TEST_F(BusTest, AResetWhileWaitingDropsTheQueuedRequest) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  unit2.Reset();
  EXPECT_FALSE(unit2.IsProcessing());
  unit_writes(reply_from(1, 0xA1));
  pump_for(unit2, 100);
  EXPECT_EQ(unit_reads_all(), request_to(1, 0x42));  // and nothing of unit 2
}

TEST_F(BusTest, ClosingTheLineEndsEveryExchangeOnIt) {
  unit1.write_pmbus_cmd(0x60, 0x42);
  unit2.write_pmbus_cmd(0x60, 0x42);
  unit1.ClosePort();
  EXPECT_FALSE(unit1.IsProcessing());
  EXPECT_FALSE(unit2.IsProcessing());
  EXPECT_EQ(unit2.write_pmbus_cmd(0x60, 0x42), -1);
  ASSERT_EQ(unit2.OpenPort(), 0);
  unit_reads_all();
  settle(unit2);  // opened again, the line settles again
  EXPECT_GT(unit1.write_pmbus_cmd(0x60, 0x43), 0);  // open again for both
  EXPECT_EQ(unit_reads_all(), request_to(1, 0x43));
}

}  // namespace
