// Device services of the stand-in host: every call is recorded; the answers are the test's.
#include "host/smdv_device.h"

#include <string>

#include "standin_host/host_log.h"

using standin::host;
using standin::record;

SMDVDevice::SMDVDevice() = default;

// Base destructors run after those of the derived classes, so for a derived device this record
// marks the end of its teardown.
SMDVDevice::~SMDVDevice() {
  if (host().recording) record(this, standin::DeviceDestroyed{});
}

// Only the code and the two sizes are recorded. The buffers are never read or written, and the
// last argument keeps the caller's value, so a caller must not look for output after -1.
int SMDVDevice::DeviceIoControl(int code, const void*, int in_len, void*, int out_size, int&) {
  if (host().recording)
    record(this, standin::ControlLeftToHost{code, in_len, out_size});
  return -1;
}

int SMDVDevice::InitV(SMDVDevice*, unsigned int, const Json::Value&) { return 0; }
// The match is exact and case-sensitive: a device whose type is "kar" refuses "KAR".
bool SMDVDevice::IsSupportDevice(const std::string& type) const { return type == device_type_; }

int SMDVDevice::SendSP(int type, const unsigned char* data, unsigned int len, bool flag) {
  // The bytes go into the record through bytes_of, while the result is 0 whether or not recording
  // is on.
  if (host().recording)
    record(this, standin::RecordPublished{type, flag, standin::bytes_of(data, len)});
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
  // The record holds value as the caller passed it; the false returned is fixed and says nothing
  // about the alarm's state.
  if (host().recording)
    record(this, standin::AlarmReport{level, key, alarm_id, alarm_type, alarm_text, value, seq});
  return false;
}

bool SMDVDevice::CheckAOReport(const std::string& key, float value) {
  if (host().recording) record(this, standin::AnalogCheck{key, value});
  // The answer comes from host().answers even with recording off, so a test can steer the caller
  // without logging.
  return host().answers.check_ao_report;
}

int SMDVDevice::CheckThreshold(const std::string& key, const std::string& name, const float& value,
                               int kind) {
  if (host().recording)
    record(this, standin::ThresholdCheck{key, name, value, kind});
  return 0;
}

int SMDVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules) {
  // Only the number of rules is kept, so a test cannot tell from this record which rules were
  // passed.
  if (host().recording) record(this, standin::BatchCheck{rules.size()});
  return host().answers.batch_check;
}

int SMDVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int len) {
  if (host().recording) record(this, standin::HistoryWrite{standin::bytes_of(data, len)});
  return 0;
}
