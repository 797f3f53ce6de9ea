#include "host/get_ttime.h"

TTime get_ttime(boost::posix_time::ptime t) {
  TTime stamp{};
  if (t.is_special()) return stamp;
  const boost::gregorian::date day = t.date();
  const boost::posix_time::time_duration time = t.time_of_day();
  const unsigned year = static_cast<unsigned>(day.year());
  stamp[0] = static_cast<unsigned char>(year >> 8);
  stamp[1] = static_cast<unsigned char>(year & 0xFF);
  stamp[2] = static_cast<unsigned char>(day.month().as_number());
  stamp[3] = static_cast<unsigned char>(day.day().as_number());
  stamp[4] = static_cast<unsigned char>(time.hours());
  stamp[5] = static_cast<unsigned char>(time.minutes());
  stamp[6] = static_cast<unsigned char>(time.seconds());
  return stamp;
}
