// The atoi rule for "SetValue" and "b_mode", kept free of overflow, and the tenfold setpoint.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "control/control_request.h"
#include "host/leading_int.h"

namespace {

// Checks two pure functions from tables, with no device involved: leading_int() turns text into an
// int clamped to the int range, and kar::setpoint_tenths() turns an int into the 16-bit tenfold.
struct TextCase {
  std::string text;
  int value;
};

TEST(LeadingIntTest, ReadsTheLeadingIntegerAndSaturatesToTheIntRange) {
  // The "4\0" "2" literal is split so that \02 is not read as one octal escape; its length 3 keeps
  // the NUL, which ends the digits and leaves 4.
  const TextCase cases[] = {
      {"3", 3},
      {"-3", -3},
      {"+3", 3},
      {" \t\n\v\f\r42", 42},
      {"25.7", 25},
      {"12abc", 12},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"x3", 0},
      {std::string("4\0" "2", 3), 4},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999999999", INT_MIN},
      {"000000000000000000000000000000012", 12},
  };
  for (const TextCase& c : cases) EXPECT_EQ(leading_int(c.text), c.value) << '"' << c.text << '"';
}

// 6554 gives 65540, or 0x10004, which keeps 0x0004. INT_MAX times ten does not fit an int, so the
// product needs a wider or unsigned type.
TEST(SetpointTenthsTest, IsTheLowSixteenBitsOfTheExactTenfold) {
  const struct {
    int v;
    uint16_t s;
  } cases[] = {
      {0, 0x0000},     {25, 0x00FA},         {-5, 0xFFCE},        {7000, 0x1170},
      {6553, 0xFFFA},  {6554, 0x0004},       {-6554, 0xFFFC},     {INT_MAX, 0xFFF6},
      {INT_MIN, 0x0000}, {INT_MIN + 1, 0x000A}, {214748364, 0xFFF8}, {-32768, 0x0000},
  };
  for (const auto& c : cases) EXPECT_EQ(kar::setpoint_tenths(c.v), c.s) << c.v;
}

}  // namespace
