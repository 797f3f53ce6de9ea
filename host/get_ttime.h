// The host's 7-byte time stamp, in the date-time layout of YD/T 1363.3:
//
//   byte  0      1      2      3    4     5      6
//       +------+------+------+----+-----+------+------+
//       | year (MSB first)   | mon| day | hour | min  | sec
//       +------+------+------+----+-----+------+------+
//
// i.e. year high byte, year low byte, month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-59.
#pragma once

#include <array>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "host/host_api.h"

using TTime = std::array<unsigned char, 7>;

// Encodes t; a special value (not-a-date-time, infinities) gives seven zero bytes.
HOST_API TTime get_ttime(boost::posix_time::ptime t);
