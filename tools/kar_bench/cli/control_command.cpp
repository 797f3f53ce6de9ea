#include "tools/kar_bench/cli/control_command.h"

#include <cstdint>
#include <cstring>

#include <json/value.h>

#include "control/control_request.h"
#include "control/signal_id_tables.h"
#include "device/kar_codes.h"
#include "host/b_mode_setting.h"
#include "host/vdevice_interface.h"
#include "tools/kar_bench/cli/bench_error.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/kar_bench/cli/setpoint_check.h"
#include "tools/common/compact_json.h"

namespace bench {

namespace {

// Throws the usage error for a control request that cannot be read.
[[noreturn]] void bad_request(const std::string& message) {
  throw BenchError(ExitStatus::kUsage, message + " (see kar-bench --help)");
}

// The words separated by single spaces.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The two bytes of a setpoint V, native byte order.
std::vector<unsigned char> setpoint_bytes(std::int16_t v) {
  std::vector<unsigned char> bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// The setpoint kind of a request code (106, 110); nullptr for any other.
const SetpointKind* setpoint_kind(int code) {
  if (code == kar::kCodeTemperature) return &kTemperatureSetpoint;
  if (code == kar::kCodeHumidity) return &kHumiditySetpoint;
  return nullptr;
}

// The record element that holds the setpoint of a request code (106, 110), as the unit's 0x47
// reply reports it.
const char* setpoint_element(int code) {
  return code == kar::kCodeTemperature ? "sys_param[0]" : "sys_param[1]";
}

// Fills in what a setpoint request of code sends, and where the record shows it taken.
void set_setpoint(ControlCommand& request, const SetpointKind& kind, int code, std::int16_t v) {
  request.sends = std::string(kind.what) + " " + setpoint_sent_text(kind, v);
  request.reads_back = setpoint_element(code);
  request.asked = kar::setpoint_tenths(v);
}

constexpr int kSetpointSignals = kar::kCodeSetpointById;
constexpr int kSwitchSignals = kar::kCodeSwitchById;
constexpr int kModes[] = {1, 2};  // the reporting modes that have code-320 identifiers

// The document as compact JSON text, the bytes DeviceIoControl reads.
std::vector<unsigned char> json_bytes(const Json::Value& document) {
  const std::string text = tools::compact_json(document);
  return {text.begin(), text.end()};
}

// The requests that are a word and at most one setpoint value.
struct Simple {
  const char* word;
  int code;
  bool takes_value;
};

const Simple kSimple[] = {
    {"on", kar::kCodeUnitOn, false},
    {"off", kar::kCodeUnitOff, false},
    {"temp", kar::kCodeTemperature, true},
    {"humidity", kar::kCodeHumidity, true},
};

// The request that names a signal identifier.
const char kSignalWord[] = "signal";

}  // namespace

std::vector<std::string> control_request_words() {
  std::vector<std::string> words;
  for (const Simple& simple : kSimple) words.push_back(simple.word);
  words.push_back(kSignalWord);
  return words;
}

ControlCommand parse_control(const std::vector<std::string>& words, const Options& options,
                             int b_mode) {
  if (words.empty()) bad_request("no control request");
  ControlCommand request;
  request.text = joined(words);
  request.b_mode = b_mode;
  for (const Simple& simple : kSimple) {
    if (words[0] != simple.word) continue;
    if (words.size() != (simple.takes_value ? 2u : 1u))
      bad_request(std::string(simple.word) + (simple.takes_value ? " takes one value" : " takes no value"));
    request.code = simple.code;
    if (const SetpointKind* kind = setpoint_kind(simple.code)) {
      const std::int16_t v =
          checked_setpoint(*kind, request.text, words[1], options.setpoint, false);
      request.input = setpoint_bytes(v);
      set_setpoint(request, *kind, simple.code, v);
    }
    return request;
  }
  if (words[0] == kSignalWord) {
    if (words.size() != 2 && words.size() != 3) bad_request("signal takes an identifier and maybe a value");
    Json::Value document(Json::objectValue);
    document["signal_id"] = words[1];
    request.signal_id = words[1];
    request.code = words.size() == 3 ? kSetpointSignals : kSwitchSignals;
    const std::string why = signal_refusal(request.signal_id, request.code, b_mode);
    if (!why.empty() && !options.setpoint.force)
      throw BenchError(ExitStatus::kUsage,
                       "'" + request.text + "': the plug-in would refuse it: " + why +
                           "; nothing was sent (--force hands it to the plug-in anyway)");
    if (words.size() == 3) {
      document["SetValue"] = words[2];
      const int target = kar::request_code_for(kar::signal_id_table(kSetpointSignals, 1), words[1]);
      if (const SetpointKind* kind = setpoint_kind(target)) {
        const std::int16_t v =
            checked_setpoint(*kind, request.text, words[2], options.setpoint, true);
        document["SetValue"] = std::to_string(v);  // the plug-in reads exactly this number
        set_setpoint(request, *kind, target, v);
      }
    }
    request.input = json_bytes(document);
    return request;
  }
  bad_request("unknown command '" + words[0] + "'");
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
      kar::request_code_for(kar::signal_id_table(kSetpointSignals, b_mode), signal_id) != 0;
  std::string modes;
  for (int mode : kModes)
    if (kar::request_code_for(kar::signal_id_table(kSwitchSignals, mode), signal_id) != 0)
      modes += (modes.empty() ? "" : " and ") + std::to_string(mode);
  if (!setpoint && modes.empty()) return "unknown signal identifier " + signal_id;
  if (code == kSetpointSignals && !setpoint)
    return signal_id + " switches the unit (code 320, mode " + modes + "): give it without a value";
  if (code == kSwitchSignals && modes.empty())
    return signal_id + " is a setpoint (code 310): give it a value";
  if (code == kSwitchSignals)
    return signal_id + " is accepted in reporting mode " + modes + " only; b_mode is " +
           std::to_string(b_mode) + " (settings \"appSetting\".\"b_mode\")";
  return "refused by the plug-in";
}

}  // namespace bench
