// The exchange's matching, deadline and settling, on a clock of the test's own.
#include "yd1363_line/exchange.h"
#include "yd1363_line/wire_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using yd1363::Clock;
using yd1363::Exchange;
using yd1363::Frame;
using yd1363::Heard;
using yd1363::Match;
using std::chrono::milliseconds;

constexpr int kTimeoutMs = 1000;
constexpr long kBaud = 9600;
const Frame kRequest{0x21, 0x01, 0x60, 0x42, {}};

Frame reply_from(unsigned char adr, unsigned char cid1, std::vector<unsigned char> info) {
  return {0x21, adr, cid1, 0x00, std::move(info)};
}

class ExchangeTest : public ::testing::Test {
 protected:
  void send(const Frame& request, Clock::time_point at) {
    exchange.sent(request, yd1363::encode(request), at);
  }
  // Feeds text as come at `at` and matches every frame it completes.
  std::vector<Heard> hear(const std::string& text, Clock::time_point at) {
    std::vector<Heard> heard;
    exchange.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at, heard);
    for (Heard& h : heard) exchange.match(h);
    return heard;
  }
  Match one(const std::string& text, Clock::time_point at) {
    const std::vector<Heard> heard = hear(text, at);
    EXPECT_EQ(heard.size(), 1u) << text;
    return heard.empty() ? Match::kBad : heard.front().match;
  }

  Exchange exchange{kBaud, kTimeoutMs};
  const Clock::time_point t0 = Clock::now();
};

TEST_F(ExchangeTest, TellsTheReplyFromWhatElseComesToTheRequestOut) {
  const std::string good = yd1363::encode(reply_from(0x01, 0x60, {1, 2, 3}));
  std::string bad = good;
  bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string wire;
    Match match;
  } const cases[] = {
      {"the echo of the request", yd1363::encode(kRequest), Match::kEcho},
      {"a bad CHKSUM", bad, Match::kBad},
      {"another address", yd1363::encode(reply_from(0x02, 0x60, {1})), Match::kOtherAddress},
      {"another CID1", yd1363::encode(reply_from(0x01, 0x61, {1})), Match::kOtherCid1},
      {"the reply", good, Match::kReply},
      {"the same reply again", good, Match::kRepeat},
      {"another good frame, no reply awaited", yd1363::encode(reply_from(0x01, 0x60, {9})),
       Match::kUnasked},
  };
  send(kRequest, t0);
  for (const Case& c : cases) EXPECT_EQ(one(c.wire, t0 + milliseconds(100)), c.match) << c.what;
  EXPECT_FALSE(exchange.awaiting());
}

TEST_F(ExchangeTest, ARepeatIsACopyBegunWithinAReplyTimeOutAndCarryingInfo) {
  const std::string with_info = yd1363::encode(reply_from(0x01, 0x60, {1, 2}));
  send(kRequest, t0);
  ASSERT_EQ(one(with_info, t0 + milliseconds(100)), Match::kReply);
  // The next request, then the copy: dropped as a repeat of the 0x42 reply, not its answer.
  const Frame next{0x21, 0x01, 0x60, 0x43, {}};
  send(next, t0 + milliseconds(110));
  const std::vector<Heard> copy = hear(with_info, t0 + milliseconds(200));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].match, Match::kRepeat);
  EXPECT_EQ(copy[0].request_cid2, 0x42);
  EXPECT_TRUE(exchange.awaiting()) << "a repeat answers nothing";
  // Two requests answered alike without INFO are two answers.
  const std::string ack = yd1363::encode(reply_from(0x01, 0x60, {}));
  EXPECT_EQ(one(ack, t0 + milliseconds(300)), Match::kReply);
  send(next, t0 + milliseconds(310));
  EXPECT_EQ(one(ack, t0 + milliseconds(400)), Match::kReply);
  // The same request asked again is answered alike: that is its answer.
  send(kRequest, t0 + milliseconds(410));
  ASSERT_EQ(one(with_info, t0 + milliseconds(450)), Match::kReply);
  send(kRequest, t0 + milliseconds(460));
  EXPECT_EQ(one(with_info, t0 + milliseconds(470)), Match::kReply);
  // A copy begun more than a reply time-out after the reply's end is no repeat.
  send(kRequest, t0 + milliseconds(500));
  ASSERT_EQ(one(with_info, t0 + milliseconds(600)), Match::kReply);
  send(kRequest, t0 + milliseconds(2000));
  EXPECT_EQ(one(with_info, t0 + milliseconds(2100)), Match::kReply);
}

TEST_F(ExchangeTest, AfterATimeOutTheAddressSettlesUntilItsLateReplyOrATimeOutMore) {
  send(kRequest, t0);
  // 18 characters of 10 bits at 9600 baud, then the time-out.
  const Clock::time_point deadline =
      t0 + std::chrono::microseconds(18750) + milliseconds(kTimeoutMs);
  EXPECT_EQ(exchange.listen_until(), deadline);
  std::vector<Heard> cut;
  EXPECT_FALSE(exchange.expire(deadline - milliseconds(1), cut));
  ASSERT_TRUE(exchange.expire(deadline, cut));
  EXPECT_TRUE(cut.empty()) << "nothing was held";
  EXPECT_EQ(exchange.clear_at(0x01, deadline), deadline + milliseconds(kTimeoutMs));
  EXPECT_EQ(exchange.clear_at(0x02, deadline), deadline) << "another address goes at once";
  // Address 2 is asked meanwhile; address 1's late reply comes during it.
  send({0x21, 0x02, 0x60, 0x42, {}}, deadline);
  const std::vector<Heard> late =
      hear(yd1363::encode(reply_from(0x01, 0x60, {7})), deadline + milliseconds(300));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].match, Match::kLate);
  EXPECT_EQ(late[0].request_cid2, 0x42);
  EXPECT_EQ(late[0].delay_ms, 1300);
  EXPECT_TRUE(exchange.awaiting()) << "it is not address 2's reply";
  EXPECT_EQ(exchange.clear_at(0x01, deadline + milliseconds(301)), deadline + milliseconds(301));
}

TEST_F(ExchangeTest, AFrameBegunByTheDeadlineIsHeardToItsEndAndCutShortAfter) {
  send(kRequest, t0);
  const std::string reply = yd1363::encode(reply_from(0x01, 0x60, std::vector<unsigned char>(30)));
  const Clock::time_point began = exchange.listen_until() - milliseconds(10);
  EXPECT_TRUE(hear(reply.substr(0, 47), began).empty());
  const Clock::time_point until = exchange.listen_until();
  // Its 78 characters at 9600 baud, and the slack of a line.
  ASSERT_EQ(reply.size(), 78u);
  EXPECT_EQ(until, began + std::chrono::microseconds(81250) + milliseconds(50));
  std::vector<Heard> cut;
  EXPECT_FALSE(exchange.expire(until - milliseconds(1), cut));
  ASSERT_TRUE(exchange.expire(until, cut));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].scanned.status, yd1363::Status::kCutShort);
  EXPECT_EQ(cut[0].scanned.wire.size(), 47u);
  EXPECT_EQ(cut[0].promised_chars, reply.size());
  // The rest of it is no frame, and no reply of the next request.
  EXPECT_TRUE(hear(reply.substr(47), until).empty());
}

}  // namespace

// After the port opens, nothing goes out until the line was quiet for a reply time-out plus a
// request's characters; what is heard meanwhile answers nothing of this run.
TEST_F(ExchangeTest, TheLineSettlesAfterItOpensAndWhatComesThenAnswersNothing) {
  const auto window = milliseconds(kTimeoutMs) + yd1363::wire_time(18, kBaud);
  exchange.opened(t0);
  EXPECT_TRUE(exchange.line_settling(t0 + milliseconds(10)));
  EXPECT_EQ(exchange.clear_at(0x01, t0), t0 + window);
  // The reply to a request of a run stopped before this one, still on its way.
  const std::string stale = yd1363::encode(reply_from(0x01, 0x60, {1, 2, 3}));
  EXPECT_EQ(one(stale, t0 + milliseconds(300)), Match::kBeforeFirst);
  // It moved the end of the settling on: the line must be quiet a window after it.
  EXPECT_EQ(exchange.clear_at(0x01, t0 + milliseconds(400)), t0 + milliseconds(300) + window);
  EXPECT_FALSE(exchange.never_quiet());
  // The first request then takes its own reply.
  send(kRequest, t0 + milliseconds(300) + window);
  EXPECT_EQ(one(stale, t0 + milliseconds(400) + window), Match::kReply);
}

TEST_F(ExchangeTest, ALineThatNeverGoesQuietIsUsedAfterThreeWindows) {
  const auto window = milliseconds(kTimeoutMs) + yd1363::wire_time(18, kBaud);
  exchange.opened(t0);
  const std::string noise = yd1363::encode(reply_from(0x05, 0x60, {7}));
  for (int ms = 0; ms < 4000; ms += 200) hear(noise, t0 + milliseconds(ms));
  EXPECT_TRUE(exchange.never_quiet());
  EXPECT_EQ(exchange.clear_at(0x01, t0), t0 + 3 * window);
  EXPECT_FALSE(exchange.line_settling(t0 + 3 * window));
}
