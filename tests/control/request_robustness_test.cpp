// Control texts of any bytes and any shape: the host sees -1 or 0 and nothing is sent, never an
// exception. jsoncpp throws Json::LogicError for an array or object asked for its text, and
// Json::RuntimeError from its reader for arrays and objects nested beyond its limit.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/control/control_fixture.h"

namespace {

std::string nested(const std::string& open, int depth, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

struct HostileCase {
  const char* what;
  int code;
  std::string text;
  int returned;
};

const std::string kDeepArray = nested("[", 1001, "]");
const std::string kDeepObject = nested("{\"a\":", 1001, "}");

const HostileCase kHostileCases[] = {
    // values without a text form
    {"signal_id array", 320, R"({"signal_id": ["140800280010"]})", 0},
    {"signal_id object", 310, R"({"signal_id": {"a": "150800310010"}, "SetValue": "24"})", 0},
    {"SetValue array", 310, R"({"signal_id": "150800310010", "SetValue": ["24"]})", 0},
    {"SetValue object", 310, R"({"signal_id": "150800340010", "SetValue": {"v": "24"}})", 0},
    {"later duplicate is an array", 320,
     R"({"signal_id": "140800280010", "signal_id": ["140800280010"]})", 0},
    // nesting beyond the reader's limit, at the root and inside a value
    {"arrays nested 1001 deep", 320, kDeepArray, -1},
    {"objects nested 1001 deep", 310, kDeepObject, -1},
    {"deep value of signal_id", 320, "{\"signal_id\": " + kDeepArray + "}", -1},
    {"100000 open brackets", 310, std::string(100000, '['), -1},
    {"arrays nested 1000 deep, within the limit", 320, nested("[", 1000, "]"), 0},
    // bytes that are not text
    {"NUL bytes", 320, std::string("{\"signal_id\"\0: \"1\"}", 19), -1},
    {"invalid UTF-8 inside the identifier", 320, "{\"signal_id\": \"\xff\xfe\x80\"}", 0},
    {"lone surrogate escape", 320, R"({"signal_id": "\ud800"})", -1},
    {"unterminated comment", 320, "{\"signal_id\": /* \"140800280010\"}", -1},
    {"all spaces", 310, std::string(1 << 16, ' '), -1},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.what; }

class HostileRequestTest : public ControlTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRequestTest, IsRefusedWithoutAnException) {
  const HostileCase& c = GetParam();
  Answer answer{};
  ASSERT_NO_THROW(answer = request(c.code, c.text));
  EXPECT_EQ(answer.returned, c.returned);
  EXPECT_EQ(answer.out_len, kCallersLen);
  EXPECT_EQ(ops(), std::vector<std::string>{"OpenPort"});
  EXPECT_EQ(dev->poll_step, c.code);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileRequestTest, ::testing::ValuesIn(kHostileCases));

TEST_F(ControlTest, InputThatCannotBeReadIsRefusedLikeAnUnreadableText) {
  const std::string text = R"({"signal_id": "140800280010"})";
  struct Input {
    const void* in;
    int in_len;
  };
  for (const Input& input : {Input{nullptr, 30}, Input{nullptr, 0}, Input{text.data(), -1},
                             Input{text.data(), INT_MIN}}) {
    for (int code : {310, 320}) {
      SCOPED_TRACE(std::to_string(code) + " in_len " + std::to_string(input.in_len));
      standin::host().clear();
      const Answer answer = call(code, input.in, input.in_len);
      EXPECT_EQ(answer.returned, -1);
      EXPECT_EQ(answer.out_len, kCallersLen);
      EXPECT_EQ(ops(), std::vector<std::string>{"OpenPort"});
    }
  }
}

TEST_F(ControlTest, RandomTextsNeverThrowAndSendOnlyWhenAccepted) {
  // Pieces of requests glued at random, and raw random bytes: seeded, so a failure repeats.
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":", "\"signal_id\"", "\"SetValue\"", "\"140800280010\"",
      "\"150800310010\"", "\"24\"", "-1e3", "null", "true", "//c\n", "/*c*/", " ", "\"\\u00"};
  std::mt19937 random(20240501);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 16);
    for (int n = 0; n < length; ++n)
      text += i % 2 ? pieces[random() % pieces.size()]
                    : std::string(1, static_cast<char>(random() % 256));
    const int code = random() % 2 ? 310 : 320;
    standin::host().clear();
    Answer answer{};
    ASSERT_NO_THROW(answer = request(code, text)) << text;
    ASSERT_TRUE(answer.returned == 0 || answer.returned == -1) << text;
    ASSERT_EQ(sent().size(), answer.word == 1 ? 1u : 0u) << text;
  }
}

}  // namespace
