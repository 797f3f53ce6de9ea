// Single-value queries: never a value, always a std::out_of_range saying why.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <stdexcept>
#include <string>

#include "tests/support/device_fixture.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::second_clock;
using boost::posix_time::seconds;

// The text of the out_of_range that Get_Value throws; fails the test on any other outcome.
std::string answer(const KAR& dev) {
  try {
    dev.Get_Value(7, "KAR_0");
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  ADD_FAILURE() << "Get_Value returned";
  return "";
}

// The answer for data completed `age` seconds before the query, with the clock read before and
// after within one second so that the age is exact.
std::string answer_at_age(KAR& dev, long age) {
  for (;;) {
    const ptime now = second_clock::local_time();
    dev.last_round_time_ = now - seconds(age);
    const std::string text = answer(dev);
    if (second_clock::local_time() == now) return text;
  }
}

using GetValueTest = DeviceTest;

TEST_F(GetValueTest, NotReadyUntilARoundCompletes) {
  EXPECT_EQ(answer(*dev), "数据未就绪");
  dev->last_round_time_ = second_clock::local_time();  // a time alone does not make data ready
  EXPECT_EQ(answer(*dev), "数据未就绪");
}

TEST_F(GetValueTest, FreshForSixtySecondsThenTooOld) {
  dev->data_ready_ = true;
  const struct {
    long age;
    const char* text;
  } cases[] = {{0, "不支持变量"},     {60, "不支持变量"}, {61, "数据已超时"},
               {86400, "数据已超时"}, {-1, "不支持变量"}, {-86400, "不支持变量"}};
  for (const auto& c : cases) EXPECT_EQ(answer_at_age(*dev, c.age), c.text) << "age " << c.age;
}

TEST_F(GetValueTest, ACompletionMakesTheDataFresh) {
  const std::vector<unsigned char> cached(95, 0);
  ASSERT_EQ(dev->LoadFromCache(cached.data(), 95), 1);
  EXPECT_EQ(answer(*dev), "不支持变量");
}

}  // namespace
