// The settings reader of UniDataDevice.
//
//   {"appSetting":       {"b_mode": "3"},
//    "thresholdSetting": {"KAR_0": {"SignalName": "...", "NMAlarmID": "...", "ID": "...",
//                                   "SignalNumber": "..."}, ...}}
//
// The document may have any shape: a value that cannot hold members is passed over, and a field
// without a text form (an array or object) counts as missing, so the library never throws here.
#pragma once

#include <cstring>
#include <iostream>
#include <string>

#include "host/b_mode_setting.h"
#include "host/json_text.h"

namespace uni_data_settings {

// The mode that reads "thresholdSetting".
constexpr int kThresholdMode = 3;

// Reads the settings of the signal key into device's maps, with its diagnostic lines. A signal
// value that is not an object gives only its "here " line.
template <class Device>
void read_signal_setting(Device& device, const std::string& key, const Json::Value& signal) {
  static const char* const kReportFields[] = {"NMAlarmID", "ID", "SignalNumber"};
  std::cout << "here " << key << std::endl;
  if (!signal.isObject()) return;

  std::string name;
  if (json_member_text(signal, "SignalName", name)) device.signal_names_[key] = name;
  std::string report;
  for (const char* field : kReportFields) {
    std::string text;
    if (json_member_text(signal, field, text))
      report += text;
    else
      std::cout << device.data_id_ << " " << field << " is missing" << std::endl;
    report += ';';
  }
  // The host maps are read with operator[] on purpose: a key they lack gains an entry of 0.
  std::cout << "mobile:" << key << ":" << report << " level:" << device.signal_levels_[key]
            << " value:" << device.signal_values_[key] << std::endl;
  device.alarm_report_ids_[key] = report;
}

}  // namespace uni_data_settings

template <class R, class P, int N>
int UniDataDevice<R, P, N>::InitSetting(const Json::Value& settings) {
  const unsigned int id = this->data_id_;
  std::memcpy(&record_.device_id, &id, sizeof id);

  if (read_b_mode(settings, b_mode_))
    std::cout << "InitSetting " << id << " b_mode_:" << b_mode_ << std::endl;
  if (b_mode_ == uni_data_settings::kThresholdMode) {
    // Tells the host's log that mode 3 was read, so the per-signal settings are looked for next.
    std::cout << "here 1" << std::endl;
    if (const Json::Value* thresholds = json_member(settings, "thresholdSetting")) {
      // Tells the log that "thresholdSetting" is there: a mode-3 unit without it shows no line.
      std::cout << "here 2" << std::endl;
      // Only an object has named members: an array, text or number yields none.
      if (thresholds->isObject()) {
        for (auto member = thresholds->begin(); member != thresholds->end(); ++member)
          uni_data_settings::read_signal_setting(*this, member.name(), *member);
      }
    }
  }
  return P::InitSetting(settings);
}
