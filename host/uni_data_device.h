// A device that collects one fixed data record R per round over protocol P and publishes it
// under record type N. R must be a packed record with the fields `device_id` (uint32, first)
// and `stamp` (7 bytes). Header-only: the device plug-in instantiates it.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include <json/value.h>

#include "host/b_mode_setting.h"

template <class R, class P, int N>
class UniDataDevice : public P {
 public:
  UniDataDevice() : b_mode_(kDefaultBMode) { std::memset(&record_, 0, sizeof record_); }
  ~UniDataDevice() override = default;

  using P::LoadFromCache;
  // Takes exactly sizeof(R) bytes as the record and completes a round with them. Returns 1 when
  // taken; 0, with nothing changed and no host call made, for any other length or no data.
  int LoadFromCache(const unsigned char* data, int len) override;
  // Time-stamps, publishes, checks and stores the record of a completed round.
  void RoundDone() override;
  // Reads the reporting mode and the per-signal alarm settings, then hands the document to P.
  int InitSetting(const Json::Value& settings) override;
  // The device's own alarm checks, run by RoundDone(); none here.
  virtual void RunCheckThreshold() {}

  R record_;                                              // the data record, packed
  int b_mode_;                                            // reporting mode from the settings
  std::map<std::string, std::string> alarm_report_ids_;  // signal key -> report identifiers
  std::map<std::string, std::string> signal_names_;      // signal key -> configured name
};

#include "host/uni_data_device_round.h"
#include "host/uni_data_device_settings.h"
