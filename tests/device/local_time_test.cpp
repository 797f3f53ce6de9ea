// The local time that a completion stamps and that Get_Value ages against: the same value, to the
// second, as Boost's second_clock::local_time(), in every time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "host/local_time.h"

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::second_clock;
using boost::posix_time::time_duration;

struct Civil {
  int year, month, day, hour, minute, second;
};

std::tm broken_down(const Civil& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  return tm;
}

TEST(LocalTime, ABrokenDownTimeGivesTheSameMomentAsBoostsDateAndTime) {
  const Civil cases[] = {
      {1970, 1, 1, 0, 0, 0},     {1901, 12, 13, 20, 45, 52}, {1999, 12, 31, 23, 59, 59},
      {2000, 2, 29, 12, 0, 0},   {2000, 3, 1, 0, 0, 1},      {2024, 2, 29, 6, 30, 0},
      {2026, 12, 18, 15, 4, 5},  {2038, 1, 19, 3, 14, 7},    {2100, 2, 28, 23, 59, 59},
      {2100, 3, 1, 0, 0, 0},     {2016, 12, 31, 23, 59, 60},  // a leap second
      {1400, 1, 1, 0, 0, 0},     {9999, 12, 31, 23, 59, 59},
  };
  for (const Civil& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    const ptime expected(date(c.year, c.month, c.day), time_duration(c.hour, c.minute, c.second));
    EXPECT_EQ(host_clock::local_ptime(broken_down(c)), expected);
  }
}

// Reads the clock between two readings of Boost's; retries when a second boundary falls between.
void expect_same_as_second_clock() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ptime before = second_clock::local_time();
    const ptime now = host_clock::local_time_now();
    const ptime after = second_clock::local_time();
    if (before != after) continue;
    EXPECT_EQ(now, before);
    return;
  }
  ADD_FAILURE() << "the second changed on every attempt";
}

TEST(LocalTime, NowIsBoostsLocalTimeInEveryZoneAsItIsSet) {
  const char* const saved = std::getenv("TZ");
  const std::string restore = saved != nullptr ? saved : "";
  // POSIX zone texts, so that no time zone database is needed: far east and west of UTC, a
  // half-hour offset, and rules with daylight saving in both hemispheres.
  const char* const zones[] = {"UTC0",         "XST-14",       "YST12",
                               "NPT-5:45",     "EST5EDT,M3.2.0,M11.1.0",
                               "AEST-10AEDT,M10.1.0,M4.1.0/3", "XXX3YYY,J1/0,J365/25"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    expect_same_as_second_clock();
  }
  if (saved != nullptr)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
