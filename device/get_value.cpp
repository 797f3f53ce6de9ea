// Single-value queries. The record is published whole, so no value is served one by one; the
// answer says why: no data yet, data too old, or not a value this device serves.
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "device/kar.h"
#include "host/local_time.h"

namespace {
constexpr long long kFreshSeconds = 60;  // an age of 60 s is still fresh
}

float KAR::Get_Value(unsigned int /*id*/, const std::string& /*name*/) const {
  if (!data_ready_) throw std::out_of_range("数据未就绪");
  const boost::posix_time::time_duration age =
      host_clock::local_time_now() - last_round_time_;
  if (static_cast<long long>(age.total_seconds()) > kFreshSeconds)
    throw std::out_of_range("数据已超时");
  throw std::out_of_range("不支持变量");
}
