// The stand-in host's window for tests and tools: every call a device makes into the host, in
// order and with its arguments, and the answers the host gives. The plug-in cannot see any of
// this; it only calls the host operations declared in host/.
//
// Each call is an event of its own type, so that readers take its arguments as the host got
// them; text is made only for traces and failure messages (name(), describe()).
#pragma once

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

class SMDVDevice;

namespace standin {

using Bytes = std::vector<unsigned char>;

// The len bytes at data; none when data is null.
inline Bytes bytes_of(const unsigned char* data, std::size_t len) {
  return data == nullptr ? Bytes() : Bytes(data, data + len);
}

// SendSP: a record published under its record type.
struct RecordPublished {
  int type = 0;
  bool flag = false;
  Bytes data;
};
// CheckThresholdBool: one two-state alarm reported to the threshold service.
struct AlarmReport {
  int level = 0;
  std::string key, alarm_id, alarm_type, alarm_text;
  bool value = false;
  unsigned short seq = 0;
};
// CheckAOReport: one analog value checked.
struct AnalogCheck {
  std::string key;
  float value = 0;
};
// CheckThreshold: one analog value checked against a named threshold.
struct ThresholdCheck {
  std::string key, name;
  float value = 0;
  int kind = 0;
};
// DoBatchCheckThreshold: the rules handed over, counted.
struct BatchCheck {
  std::size_t rules = 0;
};
// SaveDeviceHistory: a block stored in the device history.
struct HistoryWrite {
  Bytes data;
};
// write_pmbus_cmd: one request handed to the codec, sent or not.
struct RequestSent {
  unsigned char cid1 = 0, cid2 = 0;
  Bytes info;
};
struct ExchangeReset {};   // Reset
struct StatusRefresh {};   // SMDSPDevice::RefreshStatus
struct PortOpened {};      // OpenPort
// PMBusProtocol::InitSetting: the settings document handed on.
struct SettingsHandedOn {
  Json::Value settings;
};
// SMDVDevice::DeviceIoControl: a control code that the device left to the host.
struct ControlLeftToHost {
  int code = 0, in_len = 0, out_size = 0;
};
struct DeviceDestroyed {};  // ~SMDVDevice
struct PortDestroyed {};    // ~SMDSPDevice
struct CodecDestroyed {};   // ~PMBusProtocol

using Event = std::variant<RecordPublished, AlarmReport, AnalogCheck, ThresholdCheck, BatchCheck,
                           HistoryWrite, RequestSent, ExchangeReset, StatusRefresh, PortOpened,
                           SettingsHandedOn, ControlLeftToHost, DeviceDestroyed, PortDestroyed,
                           CodecDestroyed>;

// Two events are equal when they are the same call with the same arguments.
bool operator==(const RecordPublished& a, const RecordPublished& b);
bool operator==(const AlarmReport& a, const AlarmReport& b);
bool operator==(const AnalogCheck& a, const AnalogCheck& b);
bool operator==(const ThresholdCheck& a, const ThresholdCheck& b);
bool operator==(const BatchCheck& a, const BatchCheck& b);
bool operator==(const HistoryWrite& a, const HistoryWrite& b);
bool operator==(const RequestSent& a, const RequestSent& b);
bool operator==(const SettingsHandedOn& a, const SettingsHandedOn& b);
bool operator==(const ControlLeftToHost& a, const ControlLeftToHost& b);
template <class Plain, class = std::enable_if_t<std::is_empty_v<Plain>>>
bool operator==(const Plain&, const Plain&) {
  return true;
}

// One call into the host: who made it, and what it was.
struct HostCall {
  const SMDVDevice* device = nullptr;
  Event event;
};

// The call's event when it is a T, else nullptr.
template <class T>
const T* as(const HostCall& call) {
  return std::get_if<T>(&call.event);
}

// The host operation's name ("SendSP", "write_pmbus_cmd", "~SMDVDevice", ...).
const char* name(const Event& event);
// The name and the arguments as text, for traces and failure messages.
std::string describe(const HostCall& call);

// What the host answers to the calls whose results a device looks at.
struct HostAnswers {
  bool check_ao_report = false;  // CheckAOReport
  int batch_check = 0;           // DoBatchCheckThreshold
  int init_setting = 0;          // PMBusProtocol::InitSetting
};

struct Host {
  bool recording = true;                          // off: calls are neither kept nor passed on
  std::vector<HostCall> calls;                    // kept while recording
  std::function<void(const HostCall&)> listener;  // sees every call while recording
  HostAnswers answers;

  // Forgets the calls and restores the default answers; keeps recording and listener.
  void clear();
  // The names of the recorded calls, in order.
  std::vector<std::string> ops() const;
  // The recorded events of type T, in order.
  template <class T>
  std::vector<T> calls_of() const {
    std::vector<T> found;
    for (const HostCall& call : calls)
      if (const T* event = as<T>(call)) found.push_back(*event);
    return found;
  }
};

// The one stand-in host of this process.
Host& host();

// CID and INFO bytes as they are written in traces: "0x42".
std::string hex(unsigned char value);

// Records a call. Host operations test host().recording first, so that a host with recording
// off builds no event.
void record(const SMDVDevice* device, Event event);

}  // namespace standin
