// The numbers both tools take on their command lines.
#include "tools/common/numbers.h"

#include <gtest/gtest.h>

namespace {

struct WholeCase {
  const char* text;
  long long low, high;
  bool taken;
  long long value;
};

const WholeCase kWhole[] = {
    {"10", 0, 255, true, 10},
    {"010", 0, 255, true, 10},  // never octal
    {"0x10", 0, 255, true, 16},
    {"0XfF", 0, 255, true, 255},
    {"256", 0, 255, false, 0},
    {"0x100", 0, 255, false, 0},
    {"-1", 0, 255, false, 0},  // no sign where none is allowed
    {"-5", -3276, 3276, true, -5},
    {"-0x10", -100, 100, true, -16},
    {"-32768", -32768, 32767, true, -32768},
    {"-32769", -32768, 32767, false, 0},
    {"4294967295", 0, 4294967295LL, true, 4294967295LL},
    {"99999999999999999999999", 0, 4294967295LL, false, 0},  // no overflow into range
    {"", 0, 255, false, 0},
    {"-", -5, 5, false, 0},
    {"0x", 0, 255, false, 0},
    {"+5", 0, 255, false, 0},
    {" 5", 0, 255, false, 0},
    {"5 ", 0, 255, false, 0},
    {"24.5", 0, 255, false, 0},
    {"1e3", 0, 5000, false, 0},
    {"0b101", 0, 255, false, 0},
};

TEST(ParseWhole, TakesDecimalAndHexWithinItsRangeAndNothingElse) {
  for (const WholeCase& c : kWhole) {
    long long value = -999;
    EXPECT_EQ(tools::parse_whole(c.text, c.low, c.high, value), c.taken) << "'" << c.text << "'";
    const long long expected = c.taken ? c.value : -999;  // a refused text leaves it alone
    EXPECT_EQ(value, expected) << c.text;
  }
}

struct CodeCase {
  const char* text;
  bool taken;
  unsigned value;
};

const CodeCase kCodes[] = {
    {"42", true, 0x42}, {"0x42", true, 0x42}, {"0X4f", true, 0x4F}, {"7", true, 0x07},
    {"ff", true, 0xFF}, {"100", false, 0},    {"0x100", false, 0},  {"", false, 0},
    {"0x", false, 0},   {"4G", false, 0},     {"-1", false, 0},     {"42 ", false, 0},
};

TEST(ParseCode, TakesProtocolCodesAsHexWithOrWithout0x) {
  for (const CodeCase& c : kCodes) {
    unsigned value = 999;
    EXPECT_EQ(tools::parse_code(c.text, value), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(value, c.taken ? c.value : 999u) << c.text;
  }
}

struct ListCase {
  const char* text;
  bool taken;
  std::vector<unsigned> addresses;
};

const ListCase kLists[] = {
    {"1", true, {1}},        {"1,2,5", true, {1, 2, 5}}, {"5,0x10,010", true, {5, 16, 10}},
    {"255,0", true, {255, 0}}, {"256", false, {}},       {"1,,2", false, {}},
    {"1,2,", false, {}},     {",1", false, {}},          {"2,2", false, {}},
    {"", false, {}},         {"1 ,2", false, {}},
};

TEST(ParseAddressList, TakesDistinctAddressesInTheirOrder) {
  for (const ListCase& c : kLists) {
    std::vector<unsigned> got{99};
    EXPECT_EQ(tools::parse_address_list(c.text, got), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(got, c.taken ? c.addresses : std::vector<unsigned>{99}) << c.text;
  }
}

TEST(ParseAddressRange, TakesOneAddressOrALowHighRange) {
  struct Case {
    const char* text;
    bool taken;
    unsigned first, last;
  };
  const Case cases[] = {{"7", true, 7, 7},      {"1-32", true, 1, 32}, {"0-255", true, 0, 255},
                        {"5-5", true, 5, 5},    {"9-3", false, 0, 0},  {"1-256", false, 0, 0},
                        {"-3", false, 0, 0},    {"1-", false, 0, 0},   {"a-b", false, 0, 0}};
  for (const Case& c : cases) {
    unsigned first = 999, last = 999;
    EXPECT_EQ(tools::parse_address_range(c.text, first, last), c.taken) << c.text;
    if (!c.taken) continue;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

}  // namespace
