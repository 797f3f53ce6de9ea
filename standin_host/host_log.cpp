#include "standin_host/host_log.h"

#include <json/writer.h>

#include <cstdio>
#include <sstream>
#include <utility>

namespace standin {

namespace {

// Each event's operation name and its arguments as text, in the order the host got them.
struct Describer {
  std::ostringstream out;

  static std::string bytes_text(const Bytes& bytes) {
    std::string text = "[";
    for (unsigned char byte : bytes) text += (text.size() > 1 ? " " : "") + hex(byte);
    return text + "]";
  }

  void operator()(const RecordPublished& e) {
    out << e.type << ", " << e.data.size() << ", " << (e.flag ? "true" : "false") << ", "
        << bytes_text(e.data);
  }
  void operator()(const AlarmReport& e) {
    out << e.level << ", " << e.key << ", " << e.alarm_id << ", " << e.alarm_type << ", "
        << e.alarm_text << ", " << (e.value ? "true" : "false") << ", " << e.seq;
  }
  void operator()(const AnalogCheck& e) { out << e.key << ", " << e.value; }
  void operator()(const ThresholdCheck& e) {
    out << e.key << ", " << e.name << ", " << e.value << ", " << e.kind;
  }
  void operator()(const BatchCheck& e) { out << e.rules << " rules"; }
  void operator()(const HistoryWrite& e) { out << e.data.size() << ", " << bytes_text(e.data); }
  void operator()(const RequestSent& e) {
    out << hex(e.cid1) << ", " << hex(e.cid2) << ", " << bytes_text(e.info);
  }
  void operator()(const SettingsHandedOn& e) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    out << Json::writeString(compact, e.settings);
  }
  void operator()(const ControlLeftToHost& e) {
    out << e.code << ", " << e.in_len << ", " << e.out_size;
  }
  template <class Plain>
  void operator()(const Plain&) {}  // no arguments
};

// The operation names, in the order of the Event alternatives.
constexpr const char* kNames[] = {
    "SendSP",        "CheckThresholdBool", "CheckAOReport",
    "CheckThreshold", "DoBatchCheckThreshold", "SaveDeviceHistory",
    "write_pmbus_cmd", "Reset",            "RefreshStatus",
    "OpenPort",      "PMBusProtocol::InitSetting", "SMDVDevice::DeviceIoControl",
    "~SMDVDevice",   "~SMDSPDevice",       "~PMBusProtocol",
};
static_assert(std::size(kNames) == std::variant_size_v<Event>, "one name per event type");

}  // namespace

bool operator==(const RecordPublished& a, const RecordPublished& b) {
  return a.type == b.type && a.flag == b.flag && a.data == b.data;
}
bool operator==(const AlarmReport& a, const AlarmReport& b) {
  return a.level == b.level && a.key == b.key && a.alarm_id == b.alarm_id &&
         a.alarm_type == b.alarm_type && a.alarm_text == b.alarm_text && a.value == b.value &&
         a.seq == b.seq;
}
bool operator==(const AnalogCheck& a, const AnalogCheck& b) {
  return a.key == b.key && a.value == b.value;
}
bool operator==(const ThresholdCheck& a, const ThresholdCheck& b) {
  return a.key == b.key && a.name == b.name && a.value == b.value && a.kind == b.kind;
}
bool operator==(const BatchCheck& a, const BatchCheck& b) { return a.rules == b.rules; }
bool operator==(const HistoryWrite& a, const HistoryWrite& b) { return a.data == b.data; }
bool operator==(const RequestSent& a, const RequestSent& b) {
  return a.cid1 == b.cid1 && a.cid2 == b.cid2 && a.info == b.info;
}
bool operator==(const SettingsHandedOn& a, const SettingsHandedOn& b) {
  return a.settings == b.settings;
}
bool operator==(const ControlLeftToHost& a, const ControlLeftToHost& b) {
  return a.code == b.code && a.in_len == b.in_len && a.out_size == b.out_size;
}

const char* name(const Event& event) { return kNames[event.index()]; }

std::string describe(const HostCall& call) {
  Describer describer;
  std::visit(describer, call.event);
  return std::string(name(call.event)) + "(" + describer.out.str() + ")";
}

void Host::clear() {
  calls.clear();
  answers = HostAnswers{};
}

std::vector<std::string> Host::ops() const {
  std::vector<std::string> names;
  names.reserve(calls.size());
  for (const HostCall& call : calls) names.push_back(name(call.event));
  return names;
}

Host& host() {
  static Host the_host;
  return the_host;
}

std::string hex(unsigned char value) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "0x%02X", value);
  return buf;
}

void record(const SMDVDevice* device, Event event) {
  Host& h = host();
  HostCall call{device, std::move(event)};
  if (h.listener) h.listener(call);
  h.calls.push_back(std::move(call));
}

}  // namespace standin
