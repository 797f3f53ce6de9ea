/*
 * Sets a new device's starting values, with no control outcome yet.
 */
#include "device/kar.h"

KAR::KAR() : ctrl_result_(kar::kOutcomeNone), ctrl_value_(0) {
  device_type_ = "kar";
  baud_rate_ = 9600;
  init_flag_ = 1;
  protocol_version_ = kar::kVer;
}

KAR::~KAR() = default;
