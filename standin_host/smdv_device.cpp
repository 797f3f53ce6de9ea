// Device services of the stand-in host: every call is recorded; the answers are the test's.
#include "host/smdv_device.h"

#include <string>

#include "standin_host/host_log.h"

using standin::host;
using standin::record;
using standin::text;

SMDVDevice::SMDVDevice() = default;

SMDVDevice::~SMDVDevice() {
  if (host().recording) record(this, "~SMDVDevice", {});
}

int SMDVDevice::DeviceIoControl(int code, const void*, int in_len, void*, int out_size, int&) {
  if (host().recording)
    record(this, "SMDVDevice::DeviceIoControl",
           {std::to_string(code), std::to_string(in_len), std::to_string(out_size)});
  return -1;
}

int SMDVDevice::InitV(SMDVDevice*, unsigned int, const Json::Value&) { return 0; }
bool SMDVDevice::IsSupportDevice(const std::string& type) const { return type == device_type_; }

int SMDVDevice::SendSP(int type, const unsigned char* data, unsigned int len, bool flag) {
  if (host().recording)
    record(this, "SendSP", {std::to_string(type), std::to_string(len), text(flag)}, data, len);
  return 0;
}

int SMDVDevice::SendDelayData(int) { return 0; }
int SMDVDevice::SendDoData(int, char) { return 0; }
int SMDVDevice::ReadDi(int) { return 0; }
float SMDVDevice::ReadAi(int) { return 0; }
float SMDVDevice::Get_SP_Value(unsigned int, const std::string&) { return 0; }

bool SMDVDevice::CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                                    const std::string& alarm_type, const std::string& alarm_text,
                                    bool value, unsigned short seq) {
  if (host().recording)
    record(this, "CheckThresholdBool",
           {std::to_string(level), key, alarm_id, alarm_type, alarm_text, text(value),
            std::to_string(seq)});
  return false;
}

bool SMDVDevice::CheckAOReport(const std::string& key, float value) {
  if (host().recording) record(this, "CheckAOReport", {key, text(value)});
  return host().answers.check_ao_report;
}

int SMDVDevice::CheckThreshold(const std::string& key, const std::string& name, const float& value,
                               int kind) {
  if (host().recording)
    record(this, "CheckThreshold", {key, name, text(value), std::to_string(kind)});
  return 0;
}

int SMDVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules) {
  if (host().recording) record(this, "DoBatchCheckThreshold", {std::to_string(rules.size())});
  return host().answers.batch_check;
}

int SMDVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int len) {
  if (host().recording) record(this, "SaveDeviceHistory", {std::to_string(len)}, data, len);
  return 0;
}
