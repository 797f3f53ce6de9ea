// The unit's answer to a control request, as process_payload() handles it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "standin_host/decoded_reply.h"
#include "tests/control/control_fixture.h"
#include "tests/support/unit_reply.h"

namespace {

// Plays the unit's reply to a pending control request and reads the outcome back through the query
// codes. A test sends a request with call(), clears the host's log, then hands a reply to the
// device with standin::deliver(). The device keeps one outcome in ctrl_result_: -1 before an
// answer, 1 for RTN 0x00, 3 for the other RTN values tried. Until RefreshStatus() starts a new
// round, replies count as control answers, so the order of request, reply and refresh decides how
// the same bytes are taken.
struct ReplyCase {
  unsigned char rtn;
  int32_t outcome;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << "RTN " << int{c.rtn}; }

class ControlReplyTest : public ControlTest, public ::testing::WithParamInterface<ReplyCase> {
 protected:
  // A reply whose length and INFO would fail every poll step: only RTN may matter.
  int deliver(unsigned char rtn) {
    buffer_ = unit_reply(rtn, {}, 7);
    return standin::deliver(*dev, buffer_);
  }
  std::vector<unsigned char> buffer_;
};

TEST_P(ControlReplyTest, StoresTheOutcomeForEveryQueryCodeAndResets) {
  const int16_t v = 25;
  for (int code : {100, 102, 106, 110}) {
    SCOPED_TRACE(code);
    call(code, &v, sizeof v);
    // Drops the calls the request itself made, so ops() below lists just what the reply triggers.
    standin::host().clear();
    const std::vector<unsigned char> record_before = record();

    EXPECT_EQ(deliver(GetParam().rtn), 0);

    EXPECT_EQ(ops(), std::vector<std::string>{"Reset"});
    EXPECT_EQ(dev->poll_step, code);
    EXPECT_EQ(record(), record_before);
    // The four query codes share one stored outcome: after a request with code 100, query 111
    // gives the same word as query 101.
    for (int query : {101, 103, 107, 111}) EXPECT_EQ(call(query).word, GetParam().outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Rtn, ControlReplyTest,
                         ::testing::Values(ReplyCase{0x00, 1}, ReplyCase{0x04, 3},
                                           ReplyCase{0x01, 3}, ReplyCase{0xFF, 3}));

TEST_F(ControlTest, EveryReplyUntilTheNextRoundIsTakenAsTheControlAnswer) {
  const int16_t v = 60;
  call(110, &v, sizeof v);
  standin::host().clear();
  std::vector<unsigned char> refused = unit_reply(0x04, {}, 0);
  // Thirty INFO bytes satisfy the first poll step, which lets the same reply serve as a control
  // answer here and as a poll reply after RefreshStatus().
  std::vector<unsigned char> done = unit_reply(0x00, std::vector<unsigned char>(30), 60);

  EXPECT_EQ(standin::deliver(*dev, refused), 0);
  EXPECT_EQ(dev->ctrl_result_, 3);
  EXPECT_EQ(standin::deliver(*dev, done), 0);
  EXPECT_EQ(dev->ctrl_result_, 1);
  EXPECT_EQ(ops(), (std::vector<std::string>{"Reset", "Reset"}));
  EXPECT_EQ(dev->poll_step, 110);

  dev->RefreshStatus();  // polling resumes: the same reply is now a poll reply
  EXPECT_EQ(standin::deliver(*dev, done), 1);
  EXPECT_EQ(dev->poll_step, 2);
  EXPECT_EQ(dev->ctrl_result_, 1);
}

TEST_F(ControlTest, RequestAbandonsTheRoundUnderWay) {
  dev->RefreshStatus();
  std::vector<unsigned char> analog = unit_reply(0x00, std::vector<unsigned char>(30), 60);
  ASSERT_EQ(standin::deliver(*dev, analog), 1);  // poll_step 2, 0x43 sent
  call(100);
  standin::host().clear();

  // A reply that would pass step 2 is the control answer: nothing is stored, no 0x47 goes out.
  std::vector<unsigned char> switches = unit_reply(0x00, std::vector<unsigned char>(19, 0xAB));
  // Taken after the analog reply was handled, so whatever that reply stored belongs to the
  // baseline.
  const std::vector<unsigned char> record_before = record();
  EXPECT_EQ(standin::deliver(*dev, switches), 0);
  EXPECT_EQ(ops(), std::vector<std::string>{"Reset"});
  EXPECT_EQ(record(), record_before);
  EXPECT_EQ(dev->ctrl_result_, 1);
}

TEST_F(ControlTest, NoAnswerYetAfterConstructionAndAfterANewRequest) {
  EXPECT_EQ(call(101).word, -1);
  call(102);
  std::vector<unsigned char> reply = unit_reply(0x00, {});
  standin::deliver(*dev, reply);
  ASSERT_EQ(call(103).word, 1);
  // A new request wipes the outcome 1 of the previous one, so a stale success cannot be read as
  // its answer.
  call(100);
  EXPECT_EQ(call(107).word, -1);
}

}  // namespace
