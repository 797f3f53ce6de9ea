// What a device of the loaded kar.so kept of a settings document: its reporting mode and, for
// each signal, the alarm report identifiers and the name it read. The plug-in's device template
// is named here alone among the tools; the settings command shows what this hands it.
#pragma once

#include <map>
#include <string>

#include "host/smdsp_device.h"

namespace bench {

struct KeptSettings {
  int b_mode = 0;                                       // reporting mode from the settings
  std::map<std::string, std::string> alarm_report_ids;  // signal key -> report identifiers
  std::map<std::string, std::string> signal_names;      // signal key -> configured name
};

// The mode whose settings name the signals' alarms.
extern const int kThresholdMode;

// What device kept; false when it is not the kar device this kar-bench was built with.
bool kept_settings(const SMDSPDevice& device, KeptSettings& kept);

}  // namespace bench
