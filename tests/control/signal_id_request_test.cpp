// JSON requests 310 and 320: which identifiers each accepts, the frame an accepted one sends,
// and what a refused one leaves behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/control/control_fixture.h"

namespace {

// Sends JSON texts through DeviceIoControl and checks both the answer to the caller and what
// reaches the unit. The builders make the text, request() passes it on, and expect_accepted() or
// expect_refused() compares the result with the host's log and the device's fields. Code 310 needs
// signal_id and SetValue and works in each mode tried, while code 320 needs signal_id alone and
// depends on b_mode_. The log accumulates, so a test that sends several requests clears it before
// each one. SetValue is inserted as raw JSON, so its quotes belong to the argument.
std::string setpoint_request(const std::string& signal_id, const std::string& set_value_json) {
  return "{\"signal_id\": \"" + signal_id + "\", \"SetValue\": " + set_value_json + "}";
}

std::string switch_request(const std::string& signal_id) {
  return "{\"signal_id\": \"" + signal_id + "\"}";
}

class SignalIdTest : public ControlTest {
 protected:
  // Checks a refusal: the port was opened and nothing else, the request took over poll_step,
  // nothing was answered, and the query codes answer that no answer came.
  void expect_refused(const Answer& answer, int code, int returned) {
    EXPECT_EQ(answer.returned, returned);
    // A return of 0 also occurs for accepted requests; the untouched word is what tells the caller
    // that nothing was started.
    EXPECT_EQ(answer.word, kCallersWord);
    EXPECT_EQ(answer.out_len, kCallersLen);
    EXPECT_EQ(ops(), std::vector<std::string>{"OpenPort"});
    EXPECT_EQ(dev->poll_step, code);
    EXPECT_EQ(dev->ctrl_result_, -1);
    // Comes last because it is itself a DeviceIoControl call, and the checks on ops() and
    // poll_step must see the request alone.
    EXPECT_EQ(call(101).word, -1);
  }
  // An accepted request replaces its own code in poll_step with that of the control it starts: 310
  // becomes 106 or 110, and 320 becomes 100 or 102. ctrl_result_ stays -1 because no reply has
  // been delivered yet.
  void expect_accepted(const Answer& answer, const SentFrame& frame, int poll_step) {
    EXPECT_EQ(answer.returned, 0);
    EXPECT_EQ(answer.word, 1);
    EXPECT_EQ(answer.out_len, 4);
    EXPECT_EQ(ops(), (std::vector<std::string>{"OpenPort", "write_pmbus_cmd"}));
    EXPECT_EQ(sent(), std::vector<SentFrame>{frame});
    EXPECT_EQ(dev->poll_step, poll_step);
    EXPECT_EQ(dev->ctrl_result_, -1);
  }
};

// The frame's INFO is a selector byte, 0x80 with poll_step 106 or 0x81 with 110, then the setpoint
// in tenths, high byte first. For example "45" becomes 450, sent as 0x01 0xC2, and "-3" becomes
// -30, sent as 0xFF 0xE2.
struct SetpointCase {
  const char* signal_id;
  const char* set_value;  // as JSON
  SentFrame frame;
  int poll_step;
};

const SetpointCase kSetpointCases[] = {
    {"150800310010", "\"24\"", {0x60, 0x49, {0x80, 0x00, 0xF0}}, 106},
    {"6016A2101001", "\"24\"", {0x60, 0x49, {0x80, 0x00, 0xF0}}, 106},
    {"150800340010", "\"45\"", {0x60, 0x49, {0x81, 0x01, 0xC2}}, 110},
    {"150800310010", "\"-3\"", {0x60, 0x49, {0x80, 0xFF, 0xE2}}, 106},
    {"150800310010", "\"7000\"", {0x60, 0x49, {0x80, 0x11, 0x70}}, 106},
    // atoi's rule: white space and one sign, then digits up to the first other character
    {"150800310010", "\"25.7\"", {0x60, 0x49, {0x80, 0x00, 0xFA}}, 106},
    {"150800310010", "\" \\t+7x\"", {0x60, 0x49, {0x80, 0x00, 0x46}}, 106},
    {"150800310010", "\"\"", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
    {"150800310010", "\"abc\"", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
    {"150800310010", "\"--3\"", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
    // beyond int: saturated, then the low 16 bits of the tenfold
    {"150800310010", "\"2147483647\"", {0x60, 0x49, {0x80, 0xFF, 0xF6}}, 106},
    {"150800340010", "\"99999999999999999999\"", {0x60, 0x49, {0x81, 0xFF, 0xF6}}, 110},
    {"150800310010", "\"-2147483648\"", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
    {"150800310010", "\"-99999999999999999999\"", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
    // other JSON types count by the library's text for them
    {"150800310010", "24", {0x60, 0x49, {0x80, 0x00, 0xF0}}, 106},
    {"150800310010", "25.7", {0x60, 0x49, {0x80, 0x00, 0xFA}}, 106},
    {"150800310010", "true", {0x60, 0x49, {0x80, 0x00, 0x00}}, 106},
};

void PrintTo(const SetpointCase& c, std::ostream* out) {
  *out << c.signal_id << " SetValue " << c.set_value;
}

class SetpointRequestTest : public SignalIdTest,
                            public ::testing::WithParamInterface<SetpointCase> {};

TEST_P(SetpointRequestTest, SendsTheSetpointInTenthsInEveryMode) {
  const SetpointCase& c = GetParam();
  // Mode 0 is included although code 320 accepts nothing in it: the mode must not affect
  // setpoints.
  for (int mode : {1, 2, 3, 0}) {
    SCOPED_TRACE(mode);
    standin::host().clear();
    dev->b_mode_ = mode;
    expect_accepted(request(310, setpoint_request(c.signal_id, c.set_value)), c.frame,
                    c.poll_step);
    // ctrl_value_ already holds the setpoint in sending order, high byte first in memory, so it is
    // compared as bytes and not as a number.
    EXPECT_EQ(ctrl_value_bytes(), (std::vector<unsigned char>{c.frame.info[1], c.frame.info[2]}));
  }
}

INSTANTIATE_TEST_SUITE_P(Setpoints, SetpointRequestTest, ::testing::ValuesIn(kSetpointCases));

// Code 320 by mode: the identifiers each mode accepts, and the request each starts.
struct SwitchCase {
  int mode;
  const char* signal_id;
  int poll_step;  // 0: refused
};

// Mode 1 accepts four identifiers, two for each control; mode 2 keeps just the two that begin with
// 1408; modes 3, 0, -1 and 4 accept none of those tried. The setpoint identifiers of code 310 are
// refused here even in modes 1 and 2.
const SwitchCase kSwitchCases[] = {
    {1, "601500201001", 100}, {1, "140800280010", 100}, {1, "601500200001", 102},
    {1, "140800300010", 102}, {2, "601500201001", 0},   {2, "140800280010", 100},
    {2, "601500200001", 0},   {2, "140800300010", 102}, {3, "140800280010", 0},
    {3, "140800300010", 0},   {0, "140800280010", 0},   {-1, "601500201001", 0},
    {4, "140800300010", 0},   {1, "150800310010", 0},   {2, "150800340010", 0},
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
  *out << "mode " << c.mode << ' ' << c.signal_id;
}

class SwitchRequestTest : public SignalIdTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchRequestTest, AcceptsTheIdentifiersOfItsModeOnly) {
  const SwitchCase& c = GetParam();
  dev->b_mode_ = c.mode;
  const Answer answer = request(320, switch_request(c.signal_id));
  if (c.poll_step == 0) {
    expect_refused(answer, 320, 0);
  } else {
    // The single INFO byte tells the two switch controls apart: 0x10 goes with poll_step 100 and
    // 0x1F with 102.
    const unsigned char info = c.poll_step == 100 ? 0x10 : 0x1F;
    expect_accepted(answer, {0x60, 0x45, {info}}, c.poll_step);
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, SwitchRequestTest, ::testing::ValuesIn(kSwitchCases));

// Requests that the reader takes but that name nothing this code accepts.
struct RefusalCase {
  const char* what;
  int code;
  const char* text;
};

// Identifiers must match whole and exactly, including case, spaces and anything after an embedded
// NUL. A missing or null SetValue is refused, unlike an empty string, which is sent as 0. A root
// that is not an object is valid JSON, so it returns 0 and not -1.
const RefusalCase kRefusals[] = {
    {"no SetValue", 310, "{\"signal_id\": \"150800310010\"}"},
    {"null SetValue", 310, "{\"signal_id\": \"150800340010\", \"SetValue\": null}"},
    {"no signal_id", 310, "{\"SetValue\": \"24\"}"},
    {"null signal_id", 320, "{\"signal_id\": null}"},
    {"empty signal_id", 310, "{\"signal_id\": \"\", \"SetValue\": \"24\"}"},
    {"lower-case letter", 310, "{\"signal_id\": \"6016a2101001\", \"SetValue\": \"24\"}"},
    {"leading space", 310, "{\"signal_id\": \" 150800310010\", \"SetValue\": \"24\"}"},
    {"trailing space", 320, "{\"signal_id\": \"140800280010 \"}"},
    {"text beyond a NUL", 320, "{\"signal_id\": \"140800280010\\u0000x\"}"},
    {"key of another case", 320, "{\"Signal_id\": \"140800280010\"}"},
    {"switch identifier for 310", 310, "{\"signal_id\": \"140800280010\", \"SetValue\": \"24\"}"},
    {"setpoint identifier for 320", 320, "{\"signal_id\": \"150800310010\"}"},
    {"array root", 320, "[{\"signal_id\": \"140800280010\"}]"},
    {"text root", 320, "\"140800280010\""},
    {"number root", 310, "150800310010"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class RefusedRequestTest : public SignalIdTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRequestTest, SendsNothingAndReturnsZero) {
  // Plants an earlier success, so the -1 expected afterwards shows that even a refused request
  // discards the previous outcome.
  dev->ctrl_result_ = 1;
  expect_refused(request(GetParam().code, GetParam().text), GetParam().code, 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequestTest, ::testing::ValuesIn(kRefusals));

// -1 means that the text could not be parsed, whatever identifier it holds: the last text names an
// accepted one but fails on its trailing comma.
TEST_F(SignalIdTest, TextTheReaderRefusesReturnsMinusOne) {
  for (const char* text : {"not json", "", "{", "{\"signal_id\": }", "{\"SetValue\": 1e999}",
                           "{\"signal_id\": \"140800280010\",}"}) {
    SCOPED_TRACE(text);
    standin::host().clear();
    expect_refused(request(320, text), 320, -1);
  }
}

TEST_F(SignalIdTest, ReaderTakesCommentsAndTrailingText) {
  // The texts Json::Reader takes are taken: comments, and whatever follows the root value.
  for (const char* text : {"// on\n{\"signal_id\": /* id */ \"140800280010\"} trailing",
                           "{\"signal_id\": \"140800280010\"} /* unterminated"}) {
    SCOPED_TRACE(text);
    standin::host().clear();
    // b_mode_ is not set here, so the fixture's starting mode has to be one that accepts
    // 140800280010, as modes 1 and 2 do.
    expect_accepted(request(320, text), {0x60, 0x45, {0x10}}, 100);
  }
}

// 150800340010 is too large for 32 bits, so the number must be turned into text without narrowing
// to match the identifier.
TEST_F(SignalIdTest, NumberIdentifierCountsByItsText) {
  expect_accepted(request(310, "{\"signal_id\": 150800340010, \"SetValue\": \"45\"}"),
                  {0x60, 0x49, {0x81, 0x01, 0xC2}}, 110);
}

TEST_F(SignalIdTest, OnlyTheGivenBytesAreRead) {
  // The text is not terminated: what follows in_len must not be part of it.
  const std::string text = switch_request("140800280010") + "garbage{";
  // The 8 subtracted is the length of "garbage{", which leaves exactly the request.
  const Answer answer = call(320, text.data(), static_cast<int>(text.size()) - 8);
  expect_accepted(answer, {0x60, 0x45, {0x10}}, 100);
  standin::host().clear();
  // Ten bytes end inside the key, at {"signal_i, so the parse must fail even though the rest of
  // the request follows in memory.
  expect_refused(call(320, text.data(), 10), 320, -1);
}

// With 3 bytes of room the four-byte word is not written and out_len is left alone, yet the frame
// goes out. To the caller this looks the same as a refusal that returned 0.
TEST_F(SignalIdTest, AcceptedRequestWithoutRoomStillSends) {
  const Answer answer = request(310, setpoint_request("150800310010", "\"24\""), 3);
  EXPECT_EQ(answer.returned, 0);
  EXPECT_EQ(answer.word, kCallersWord);
  EXPECT_EQ(answer.out_len, kCallersLen);
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
