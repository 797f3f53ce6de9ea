// Round completion and cache reload of UniDataDevice.
#pragma once

#include <cstring>
#include <iostream>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "host/get_ttime.h"

template <class R, class P, int N>
int UniDataDevice<R, P, N>::LoadFromCache(const unsigned char* data, int len) {
  if (data == nullptr || len != static_cast<int>(sizeof(R))) return 0;
  std::memcpy(&record_, data, sizeof(R));
  this->data_ready_ = true;
  RoundDone();
  return 1;
}

template <class R, class P, int N>
void UniDataDevice<R, P, N>::RoundDone() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record_);

  this->data_ready_ = true;
  this->last_round_time_ = boost::posix_time::second_clock::local_time();
  const TTime stamp = get_ttime(this->last_round_time_);
  static_assert(sizeof record_.stamp == std::tuple_size<TTime>::value, "stamp holds a TTime");
  std::memcpy(record_.stamp, stamp.data(), stamp.size());
  this->SMDVDevice::SendSP(N, bytes, sizeof(R), false);
  this->Reset();

  this->check_seq_ = 1;
  this->alarm_changed_ = false;
  RunCheckThreshold();
  for (const std::string& key : this->ao_keys_) {
    const auto it = this->ao_values_.find(key);
    if (it == this->ao_values_.end()) continue;
    this->alarm_changed_ = this->CheckAOReport(key, it->second) || this->alarm_changed_;
    this->CheckThreshold(key, "", it->second, 1);
  }
  // The one trace in the host's log of how many rules the batch check is handed this round.
  std::cout << "rvSize is " << this->rule_values_.size() << std::endl;
  this->alarm_changed_ = (this->DoBatchCheckThreshold(this->rule_values_) != 0) ||
                         this->alarm_changed_;
  this->SaveDeviceHistory(bytes, sizeof(R));
  this->rule_values_.clear();
}
