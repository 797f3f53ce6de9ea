// Fuzz target: the settings reader. One device takes InitSetting with a sequence of documents of
// any shape. After each call the device must hold exactly what the settings rules give, worked
// out here with the JSON library alone: device_id from data_id_ and no other record byte
// changed, b_mode_ from a readable "b_mode" of an "appSetting" object, in mode 3 the two maps
// filled from the object members of a "thresholdSetting" object (fields that cannot be read as
// text count as missing), the host's level and value maps gaining default entries; and the
// document handed on to the protocol once, with its result returned.
//
// Input: data_id_ (one byte), the protocol's answer (one signed byte), then the documents,
// separated by zero bytes. A document that does not parse becomes one that carries its text in
// every place the reader takes text from.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "device/kar.h"
#include "fuzz/device_view.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/json_oracle.h"
#include "standin_host/host_log.h"

namespace {

const char* const kReportFields[] = {"NMAlarmID", "ID", "SignalNumber"};

// The device's settings as they must be after each call.
struct Expected {
  int b_mode = 1;
  std::map<std::string, std::string> signal_names;
  std::map<std::string, std::string> alarm_report_ids;
  std::map<std::string, int> signal_levels;
  std::map<std::string, float> signal_values;
};

void apply(Expected& e, const Json::Value& settings) {
  const Json::Value* app = present(settings, "appSetting");
  if (app != nullptr && app->isObject()) {
    const auto mode = text_of(present(*app, "b_mode"));
    if (mode) e.b_mode = atoi_saturated(*mode);
  }
  if (e.b_mode != 3) return;
  const Json::Value* members = present(settings, "thresholdSetting");
  if (members == nullptr || !members->isObject()) return;
  for (const std::string& key : members->getMemberNames()) {
    const Json::Value& member = *members->find(key.data(), key.data() + key.size());
    if (!member.isObject()) continue;
    if (const auto name = text_of(present(member, "SignalName"))) e.signal_names[key] = *name;
    std::string report;
    for (const char* field : kReportFields)
      report += text_of(present(member, field)).value_or("") + ";";
    e.alarm_report_ids[key] = report;
    e.signal_levels.emplace(key, 0);
    e.signal_values.emplace(key, 0.0f);
  }
}

Json::Value document(const std::string& text) {
  Json::Value parsed;
  try {
    if (Json::Reader().parse(text, parsed, false)) return parsed;
  } catch (const std::exception&) {
  }
  Json::Value built;
  built["appSetting"]["b_mode"] = text;
  Json::Value& member = built["thresholdSetting"][text];
  for (const char* field : {"SignalName", "NMAlarmID", "ID", "SignalNumber"}) member[field] = text;
  return built;
}

void check_call(KAR& dev, Expected& expected, const Json::Value& settings, int answer) {
  const auto before = oracle::record_bytes(dev);
  const int step = dev.poll_step;
  const int ctrl = dev.ctrl_result_;
  standin::host().clear();
  standin::host().answers.init_setting = answer;
  const int result = no_exception([&] { return dev.InitSetting(settings); });
  apply(expected, settings);

  FUZZ_CHECK(result == standin::host().answers.init_setting);
  const auto handed_on = standin::host().calls_of<standin::SettingsHandedOn>();
  FUZZ_CHECK(handed_on.size() == 1 && handed_on[0].settings == settings);
  const auto after = oracle::record_bytes(dev);
  uint32_t device_id = 0;
  std::memcpy(&device_id, after.data(), sizeof device_id);
  FUZZ_CHECK(device_id == dev.data_id_);
  FUZZ_CHECK(std::equal(after.begin() + 4, after.end(), before.begin() + 4));
  FUZZ_CHECK(dev.b_mode_ == expected.b_mode);
  FUZZ_CHECK(dev.signal_names_ == expected.signal_names);
  FUZZ_CHECK(dev.alarm_report_ids_ == expected.alarm_report_ids);
  FUZZ_CHECK(dev.signal_levels_ == expected.signal_levels);
  FUZZ_CHECK(dev.signal_values_ == expected.signal_values);
  FUZZ_CHECK(dev.poll_step == step && dev.ctrl_result_ == ctrl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oracle::record_host_calls();  // the checks read what was handed on
  FuzzInput in(data, size);
  const uint8_t data_id = in.u8();
  const int8_t answer = static_cast<int8_t>(in.u8());
  const std::vector<uint8_t> rest = in.rest();
  {
    KAR dev;
    dev.data_id_ = 0x01010101u * data_id;
    dev.signal_levels_["KAR_0"] = 2;  // an entry the host configured: kept as it is
    dev.signal_values_["KAR_0"] = 25.5f;
    Expected expected;
    expected.signal_levels = dev.signal_levels_;
    expected.signal_values = dev.signal_values_;
    size_t start = 0;
    for (int n = 0; n < 8 && start <= rest.size(); ++n) {
      size_t end = start;
      while (end < rest.size() && rest[end] != 0) ++end;
      const std::string text(rest.begin() + start, rest.begin() + end);
      check_call(dev, expected, document(text), answer);
      start = end + 1;
    }
  }
  standin::host().clear();
  return 0;
}
