// The settings reader of UniDataDevice.
#pragma once

#include <cstring>

template <class R, class P, int N>
int UniDataDevice<R, P, N>::InitSetting(const Json::Value& settings) {
  const unsigned int id = this->data_id_;
  std::memcpy(&record_.device_id, &id, sizeof id);
  return P::InitSetting(settings);
}
