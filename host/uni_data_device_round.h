// Round completion and cache reload of UniDataDevice.
#pragma once

#include <cstddef>
#include <cstring>
#include <iostream>

#include "host/get_ttime.h"
#include "host/local_time.h"

namespace uni_data_device_detail {

// Writes "rvSize is " and `count` in decimal, a line end, and flushes: the bytes that
// `std::cout << "rvSize is " << count << std::endl` gives in the classic locale, through
// std::cout in one write, without the number formatting of the stream's locale.
inline void write_rv_size_line(std::size_t count) {
  static const char kText[] = "rvSize is ";
  char line[sizeof kText + 3 * sizeof count + 1];
  char digits[3 * sizeof count];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  std::memcpy(line, kText, sizeof kText - 1);
  std::size_t length = sizeof kText - 1;
  while (n != 0) line[length++] = digits[--n];
  line[length++] = '\n';
  std::cout.write(line, static_cast<std::streamsize>(length)).flush();
}

}  // namespace uni_data_device_detail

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
  this->last_round_time_ = host_clock::local_time_now();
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
  uni_data_device_detail::write_rv_size_line(this->rule_values_.size());
  this->alarm_changed_ = (this->DoBatchCheckThreshold(this->rule_values_) != 0) ||
                         this->alarm_changed_;
  this->SaveDeviceHistory(bytes, sizeof(R));
  this->rule_values_.clear();
}
