/*
 * Checks the seven bytes get_ttime makes of a time, and its result for values that are no real
 * time.
 */
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "host/get_ttime.h"

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

TEST(TimeStamp, YearHighByteFirstThenMonthDayHourMinuteSecond) {
  const ptime t(date(2026, 12, 18), hours(10) + minutes(30) + seconds(5));
  // 2026 is 7 * 256 + 234, hence 0x07, 0xEA.
  EXPECT_EQ(get_ttime(t), (TTime{0x07, 0xEA, 0x0C, 0x12, 0x0A, 0x1E, 0x05}));
  const ptime last(date(1999, 1, 31), hours(23) + minutes(59) + seconds(59));
  EXPECT_EQ(get_ttime(last), (TTime{0x07, 0xCF, 0x01, 0x1F, 0x17, 0x3B, 0x3B}));
}

TEST(TimeStamp, NoTimeGivesZeros) {
  // A default ptime is not_a_date_time, which has no calendar fields.
  EXPECT_EQ(get_ttime(ptime()), TTime{});
  EXPECT_EQ(get_ttime(ptime(boost::posix_time::pos_infin)), TTime{});
}
