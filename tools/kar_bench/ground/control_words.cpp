#include "tools/kar_bench/ground/control_words.h"

#include <cstdint>

#include <json/value.h>

#include "control/control_request.h"
#include "control/signal_id_tables.h"
#include "device/kar_codes.h"
#include "host/b_mode_setting.h"
#include "host/vdevice_interface.h"

namespace bench {

namespace {

constexpr int kModes[] = {1, 2};  // the reporting modes that have code-320 identifiers

}  // namespace

const char kSignalWord[] = "signal";

const std::vector<ControlWord>& control_words() {
  static const std::vector<ControlWord> words = {
      {"on", kar::kCodeUnitOn, "unit on", nullptr, nullptr},
      {"off", kar::kCodeUnitOff, "unit off", nullptr, nullptr},
      {"temp", kar::kCodeTemperature, "temperature setpoint", &kTemperatureSetpoint,
       "sys_param[0]"},
      {"humidity", kar::kCodeHumidity, "humidity setpoint", &kHumiditySetpoint, "sys_param[1]"},
  };
  return words;
}

const ControlWord* control_word_of(int code) {
  for (const ControlWord& word : control_words())
    if (word.code == code) return &word;
  return nullptr;
}

std::vector<std::string> control_request_words() {
  std::vector<std::string> words;
  for (const ControlWord& word : control_words()) words.push_back(word.word);
  words.push_back(kSignalWord);
  return words;
}

ControlStart start_control(VDeviceInterface& device, const ControlCommand& request) {
  int32_t answer = 0;
  int answer_len = 0;
  ControlStart start;
  start.result = device.DeviceIoControl(
      request.code, request.input.empty() ? nullptr : request.input.data(),
      static_cast<int>(request.input.size()), &answer, sizeof answer, answer_len);
  start.accepted = answer_len == static_cast<int>(sizeof answer) && answer == kar::kAnswerHandedOn;
  return start;
}

int query_outcome(VDeviceInterface& device) {
  int32_t answer = kOutcomeNone;
  int answer_len = 0;
  device.DeviceIoControl(kar::kCodeOutcomeQuery, nullptr, 0, &answer, sizeof answer, answer_len);
  return answer_len == static_cast<int>(sizeof answer) ? answer : kOutcomeNone;
}

std::string outcome_text(int outcome) {
  switch (outcome) {
    case kOutcomeDone: return "done";
    case kOutcomeRefused: return "refused by the unit";
    case kOutcomeNone: return "no answer";
    default: return "unknown outcome " + std::to_string(outcome);
  }
}

int reporting_mode(const Json::Value& settings) {
  int mode = kDefaultBMode;
  read_b_mode(settings, mode);
  return mode;
}

std::string signal_refusal(const std::string& signal_id, int code, int b_mode) {
  if (kar::request_code_for(kar::signal_id_table(code, b_mode), signal_id) != 0) return "";
  const bool setpoint =
      kar::request_code_for(kar::signal_id_table(kar::kCodeSetpointById, b_mode), signal_id) != 0;
  std::string modes;
  for (int mode : kModes)
    if (kar::request_code_for(kar::signal_id_table(kar::kCodeSwitchById, mode), signal_id) != 0)
      modes += (modes.empty() ? "" : " and ") + std::to_string(mode);
  if (!setpoint && modes.empty()) return "unknown signal identifier " + signal_id;
  if (code == kar::kCodeSetpointById && !setpoint)
    return signal_id + " switches the unit (code 320, mode " + modes + "): give it without a value";
  if (code == kar::kCodeSwitchById && modes.empty())
    return signal_id + " is a setpoint (code 310): give it a value";
  if (code == kar::kCodeSwitchById)
    return signal_id + " is accepted in reporting mode " + modes + " only; b_mode is " +
           std::to_string(b_mode) + " (settings \"appSetting\".\"b_mode\")";
  return "refused by the plug-in";
}

}  // namespace bench
