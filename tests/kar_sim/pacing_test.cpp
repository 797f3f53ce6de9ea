// kar-sim's pacing on a clock of the test's own: 10 bits a character, so at 9600 baud a
// character takes 1.0417 ms and an 18-character request 18.75 ms.
#include "tools/kar_sim/pacing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::Outbox;
using sim::Reply;
using sim::RequestArrival;
using sim::SimClock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kBaud = 9600;
const std::string kRequest = "~210160420000FDB0\r";  // 18 characters

void take(RequestArrival& arrival, const std::string& text, SimClock::time_point at) {
  arrival.take(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at);
}

TEST(RequestArrival, ARequestInPiecesIsTimedFromItsFirstCharacter) {
  RequestArrival arrival;
  const SimClock::time_point t0 = SimClock::now();
  take(arrival, kRequest.substr(0, 5), t0);
  EXPECT_FALSE(arrival.ended());
  take(arrival, kRequest.substr(5, 10), t0 + milliseconds(5));
  EXPECT_FALSE(arrival.ended());
  // The chunk that ends it also begins the next one.
  take(arrival, kRequest.substr(15) + "~21", t0 + milliseconds(10));
  ASSERT_TRUE(arrival.ended());
  EXPECT_EQ(arrival.first(), t0);
  EXPECT_EQ(arrival.chars(), 18u);
  take(arrival, kRequest.substr(3), t0 + milliseconds(30));
  ASSERT_TRUE(arrival.ended());
  EXPECT_EQ(arrival.first(), t0 + milliseconds(10));
  EXPECT_EQ(arrival.chars(), 18u);
}

TEST(Outbox, APacedReplyStartsWhenTheRequestCrossedTheLineAndGoesOutACharacterAtATime) {
  Outbox outbox(true);
  const SimClock::time_point t0 = SimClock::now();
  // The request's last character came 5 ms after its first; on the line it takes 18.75 ms.
  outbox.add({Reply{"ABCD", 0}, Reply{"EF", 0}}, t0, t0 + milliseconds(5), 18, kBaud);
  EXPECT_EQ(outbox.wait_ms(100, t0 + milliseconds(5)), 15);  // 18.75 + 1.04 - 5, rounded up
  EXPECT_EQ(outbox.take_due(t0 + microseconds(19700)), "");
  EXPECT_EQ(outbox.take_due(t0 + microseconds(19900)), "A");
  EXPECT_EQ(outbox.take_due(t0 + microseconds(21900)), "BC");
  // The second reply follows the first once it is through: 4 + 1 characters after 18.75 ms.
  EXPECT_EQ(outbox.take_due(t0 + microseconds(24000)), "DE");
  EXPECT_EQ(outbox.take_due(t0 + milliseconds(100)), "F");
  EXPECT_EQ(outbox.wait_ms(100, t0 + milliseconds(100)), 100) << "nothing left";
}

TEST(Outbox, ALateReplyWaitsItsDelayAfterTheRequestAndUnpacedGoesOutWhole) {
  const SimClock::time_point t0 = SimClock::now();
  Outbox paced(true);
  paced.add({Reply{"AB", 100}}, t0, t0, 18, kBaud);
  EXPECT_EQ(paced.take_due(t0 + microseconds(119700)), "");
  EXPECT_EQ(paced.take_due(t0 + microseconds(119900)), "A");
  Outbox unpaced(false);
  unpaced.add({Reply{"ABCD", 0}, Reply{"LATE", 50}}, t0, t0, 18, kBaud);
  EXPECT_EQ(unpaced.take_due(t0), "ABCD");
  EXPECT_EQ(unpaced.wait_ms(100, t0), 50);
  EXPECT_EQ(unpaced.take_due(t0 + milliseconds(50)), "LATE");
}

}  // namespace
