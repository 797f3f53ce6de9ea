// The current local wall-clock time in whole seconds: the same value, to the second, as Boost's
// posix_time::second_clock::local_time(), read the same way (time() and localtime_r(), so every
// call follows the time zone and its daylight-saving rules as they stand at that moment; no
// offset is kept between calls). The date is built from its day number rather than through
// Boost's range-checked year, month and day, whose exception types would otherwise come along.
#pragma once

#include <ctime>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace host_clock {

// The local time that `local` (as localtime_r fills it) describes. The fields must be in their
// usual ranges; a second of 60 (a leap second) counts into the next minute, as in Boost.
inline boost::posix_time::ptime local_ptime(const std::tm& local) {
  // Day number of the Gregorian calendar, as Boost's gregorian_calendar::day_number counts it.
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  const int a = (14 - month) / 12;
  const long y = year + 4800 - a;
  const long m = month + 12 * a - 3;
  const long day_number =
      local.tm_mday + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  const boost::gregorian::date date(static_cast<boost::gregorian::date::date_int_type>(day_number));
  return boost::posix_time::ptime(
      date, boost::posix_time::time_duration(local.tm_hour, local.tm_min, local.tm_sec));
}

// Now, in local time. Throws std::runtime_error, as Boost's clock does, if the calendar time
// cannot be converted.
inline boost::posix_time::ptime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) == nullptr)
    throw std::runtime_error("could not convert calendar time to local time");
  return local_ptime(local);
}

}  // namespace host_clock
