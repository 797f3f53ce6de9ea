// The numeric control codes: the frame each request sends, the answer word, and what is left
// alone when a request cannot be taken or out has no room.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/control/control_fixture.h"

namespace {

// Sends numeric codes through the fixture's call() and checks the answer, the host operations, the
// frames and the device's own fields. Codes 100, 102, 106 and 110 are requests: they set poll_step
// to the code and ctrl_result_ to -1, open the port, send one frame and answer 1. Codes 101, 103,
// 107 and 111 only report ctrl_result_, and unsupported codes answer 2. A setpoint of the wrong
// length has no effect at all, whereas a missing place for the answer does not stop a request.
struct RequestCase {
  const char* what;
  int code;
  int16_t v;  // read for 106 and 110 only
  SentFrame frame;
};

// A setpoint travels in tenths as 16 bits, high byte first, after 0x80 for temperature or 0x81 for
// humidity. 25 becomes 250, sent as 00 FA; -5 becomes -50, sent as FF CE. Larger products wrap:
// 7000 gives 70000, less 65536 is 4464, sent as 11 70.
const RequestCase kRequestCases[] = {
    {"unit on", 100, 0, {0x60, 0x45, {0x10}}},
    {"unit off", 102, 0, {0x60, 0x45, {0x1F}}},
    {"temperature 25", 106, 25, {0x60, 0x49, {0x80, 0x00, 0xFA}}},
    {"humidity 60", 110, 60, {0x60, 0x49, {0x81, 0x02, 0x58}}},
    {"temperature -5, two's complement", 106, -5, {0x60, 0x49, {0x80, 0xFF, 0xCE}}},
    {"temperature 7000, low 16 bits of 70000", 106, 7000, {0x60, 0x49, {0x80, 0x11, 0x70}}},
    {"humidity 32767, low 16 bits of 327670", 110, 32767, {0x60, 0x49, {0x81, 0xFF, 0xF6}}},
    {"temperature -32768, -327680 is 0 mod 65536", 106, -32768,
     {0x60, 0x49, {0x80, 0x00, 0x00}}},
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.what; }

class RequestCodeTest : public ControlTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestCodeTest, OpensThePortSendsTheFrameAndAnswersHandedOn) {
  const RequestCase& c = GetParam();
  dev->poll_step = 3;  // a poll round under way is abandoned
  dev->ctrl_result_ = 3;
  unsigned char in[1 + sizeof c.v];  // V at an odd address: it must be read bytewise
  std::memcpy(in + 1, &c.v, sizeof c.v);

  const Answer answer = call(c.code, in + 1, sizeof c.v);

  EXPECT_EQ(answer.returned, 0);
  EXPECT_EQ(answer.word, 1);
  EXPECT_EQ(answer.out_len, 4);
  EXPECT_EQ(ops(), (std::vector<std::string>{"OpenPort", "write_pmbus_cmd"}));
  EXPECT_EQ(sent(), std::vector<SentFrame>{c.frame});
  EXPECT_EQ(dev->poll_step, c.code);
  // The old outcome 3 must be gone, or a query code could report it as the outcome of this
  // request.
  EXPECT_EQ(dev->ctrl_result_, -1);
  // Only setpoint frames have three info bytes; on and off carry one and have no value to compare.
  if (c.frame.info.size() == 3) {
    EXPECT_EQ(ctrl_value_bytes(),
              (std::vector<unsigned char>{c.frame.info[1], c.frame.info[2]}));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestCodeTest, ::testing::ValuesIn(kRequestCases));

// A host that looks at the exchange while it opens the port sees the control request's step
// and no outcome yet, whichever way the request came and whether it is taken or refused.
TEST_F(ControlTest, TheExchangeIsTakenOverBeforeThePortOpens) {
  struct Case {
    const char* what;
    int code;
    std::string in;
    int step_at_open;
  };
  const int16_t v = 25;
  // The last three rows go by signal id or JSON, and two of them cannot be carried out, yet the
  // port is opened for these as well.
  const Case cases[] = {
      {"unit on", 100, "", 100},
      {"temperature", 106, std::string(reinterpret_cast<const char*>(&v), sizeof v), 106},
      {"setpoint by signal id", 310, R"({"signal_id":"150800310010","SetValue":"24"})", 310},
      {"switch by an unknown signal id", 320, R"({"signal_id":"nothing"})", 320},
      {"not JSON", 310, "{", 310},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev->poll_step = 3;  // a round under way, after a refused request
    dev->ctrl_result_ = 3;
    std::vector<std::pair<int, int>> at_open;  // poll_step, ctrl_result_
    // The listener runs inside call(), which is the only moment the fields can be seen as they
    // stand when the port opens.
    standin::host().listener = [&](const standin::HostCall& host_call) {
      if (standin::as<standin::PortOpened>(host_call))
        at_open.emplace_back(dev->poll_step, dev->ctrl_result_);
    };
    call(c.code, c.in.data(), static_cast<int>(c.in.size()));
    // The listener refers to at_open, which ends with this pass of the loop, so it must not stay
    // installed.
    standin::host().listener = nullptr;
    // Exactly one pair also means that the port was opened once.
    EXPECT_EQ(at_open, (std::vector<std::pair<int, int>>{{c.step_at_open, -1}}));
  }
}

TEST_F(ControlTest, OnAndOffLeaveTheLastSetpointBytes) {
  const int16_t v = 25;
  call(106, &v, sizeof v);
  call(100);
  call(102);
  // 00 FA is the 250 of the first call; neither on nor off has cleared it.
  EXPECT_EQ(ctrl_value_bytes(), (std::vector<unsigned char>{0x00, 0xFA}));
}

// A setpoint without exactly the two bytes of V is ignored altogether.
struct BadSetpointInput {
  const char* what;
  int in_len;
  bool null_in;
};

// The null row has the right length, so the pointer must be checked apart from the length.
const BadSetpointInput kBadSetpointInputs[] = {
    {"four bytes", 4, false},     {"one byte", 1, false},        {"no bytes", 0, false},
    {"negative length", -1, false}, {"most negative length", INT_MIN, false},
    {"null in with two bytes", 2, true},
};

void PrintTo(const BadSetpointInput& c, std::ostream* out) { *out << c.what; }

class BadSetpointTest : public ControlTest,
                        public ::testing::WithParamInterface<BadSetpointInput> {};

TEST_P(BadSetpointTest, ChangesNothingSendsNothingAnswersNothing) {
  const BadSetpointInput& c = GetParam();
  // The bytes hold a plausible 25 twice, so a length check that let four bytes through would send
  // a real setpoint and be noticed.
  const unsigned char in[4] = {25, 0, 25, 0};
  for (int code : {106, 110}) {
    SCOPED_TRACE(code);
    dev->poll_step = 5;
    dev->ctrl_result_ = 3;
    dev->ctrl_value_ = 0x1234;

    const Answer answer = call(code, c.null_in ? nullptr : in, c.in_len);

    EXPECT_EQ(answer.returned, 0);
    // The word and the length are still the caller's own: an ignored setpoint does not even report
    // a length of 0.
    EXPECT_EQ(answer.word, kCallersWord);
    EXPECT_EQ(answer.out_len, kCallersLen);
    EXPECT_TRUE(ops().empty());
    EXPECT_EQ(dev->poll_step, 5);
    EXPECT_EQ(dev->ctrl_result_, 3);
    EXPECT_EQ(dev->ctrl_value_, 0x1234);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadSetpointTest, ::testing::ValuesIn(kBadSetpointInputs));

TEST_F(ControlTest, RequestWithoutRoomForTheAnswerStillSendsAndLeavesOutAlone) {
  const int16_t v = 25;
  // The answer word takes four bytes, so 3 is the largest size that is still too small.
  for (int out_size : {3, 0, -4}) {
    SCOPED_TRACE(out_size);
    const Answer answer = call(106, &v, sizeof v, out_size);
    EXPECT_EQ(answer.returned, 0);
    EXPECT_EQ(answer.word, kCallersWord);
    EXPECT_EQ(answer.out_len, kCallersLen);
  }
  const Answer null_out = call(100, nullptr, 0, 4, /*null_out=*/true);
  EXPECT_EQ(null_out.out_len, kCallersLen);
  // Three setpoints and the one unit-on request with a null out have all been sent.
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(ControlTest, QueryCodesAnswerTheLatestOutcomeAndChangeNothing) {
  // The stored outcome comes back unchanged, -1 included, and asking does not use it up: four
  // codes read the same value in turn.
  for (int32_t outcome : {-1, 1, 3}) {
    dev->ctrl_result_ = outcome;
    dev->poll_step = 2;
    for (int code : {101, 103, 107, 111}) {
      SCOPED_TRACE(code);
      const Answer answer = call(code);
      EXPECT_EQ(answer.returned, 0);
      EXPECT_EQ(answer.word, outcome);
      EXPECT_EQ(answer.out_len, 4);
    }
    EXPECT_EQ(dev->poll_step, 2);
    EXPECT_EQ(dev->ctrl_result_, outcome);
  }
  EXPECT_TRUE(ops().empty());
}

TEST_F(ControlTest, UnsupportedCodesAnswerTwoAndChangeNothing) {
  // Most of these lie right beside supported codes, such as 99 below 100 and 309 and 311 around
  // 310, so a range check in place of exact codes would show.
  for (int code : {104, 0, -1, 99, 105, 112, 309, 311, 321, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    dev->poll_step = 2;
    const Answer answer = call(code);
    EXPECT_EQ(answer.returned, 0);
    EXPECT_EQ(answer.word, 2);
    EXPECT_EQ(answer.out_len, 4);
    EXPECT_EQ(dev->poll_step, 2);
    // Nothing in this test sets the field, so -1 is its starting value, and an unsupported code
    // leaves no outcome of its own.
    EXPECT_EQ(dev->ctrl_result_, -1);
  }
  EXPECT_TRUE(ops().empty());
}

TEST_F(ControlTest, QueryAndUnsupportedCodesWithoutRoomSetOutLenToZero) {
  // Unlike a request without room, which leaves the caller's length as it was, these codes set it
  // to 0; the word is left alone in both cases.
  for (int code : {101, 111, 104}) {
    SCOPED_TRACE(code);
    for (int out_size : {3, 0, -1}) {
      const Answer answer = call(code, nullptr, 0, out_size);
      EXPECT_EQ(answer.returned, 0);
      EXPECT_EQ(answer.word, kCallersWord);
      EXPECT_EQ(answer.out_len, 0);
    }
    const Answer null_out = call(code, nullptr, 0, 4, /*null_out=*/true);
    EXPECT_EQ(null_out.out_len, 0);
  }
}

}  // namespace
