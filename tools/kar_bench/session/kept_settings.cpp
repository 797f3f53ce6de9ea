#include "tools/kar_bench/session/kept_settings.h"

#include "device/kar_codes.h"
#include "device/kar_record.h"
#include "host/pmbus_protocol.h"
#include "host/uni_data_device.h"

namespace bench {

namespace {

// The plug-in's device as its settings reader sees it.
using KarDevice = UniDataDevice<KAR_t, PMBusProtocol, kar::kRecordType>;

}  // namespace

const int kThresholdMode = uni_data_settings::kThresholdMode;

bool kept_settings(const SMDSPDevice& device, KeptSettings& kept) {
  const auto* read = dynamic_cast<const KarDevice*>(&device);
  if (read == nullptr) return false;
  kept.b_mode = read->b_mode_;
  kept.alarm_report_ids = read->alarm_report_ids_;
  kept.signal_names = read->signal_names_;
  return true;
}

}  // namespace bench
