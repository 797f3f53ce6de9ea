/*
 * Builds a DeviceIoControl request from command words, hands it to the device and reads its
 * outcome. Parsing is separate from sending: parse_control throws for words it cannot read before
 * a device is involved. Plain setpoints are range-checked and packed as two bytes, while signal
 * requests become a JSON text whose identifier and value are passed on as typed. start_control
 * reports whether the request was taken over, and query_outcome asks in a second call how it
 * ended.
 */
#include "tools/bench_runner/control_request.h"

#include <cstdint>
#include <cstring>

#include <json/value.h>

#include "host/vdevice_interface.h"
#include "tools/bench_runner/bench_error.h"
#include "tools/common/compact_json.h"
#include "tools/common/numbers.h"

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

// The two bytes of a 16-bit setpoint in whole units, native byte order.
std::vector<unsigned char> setpoint_bytes(const std::string& word, const std::string& text) {
  long value = 0;
  // The bounds make the cast below lossless: "temp 40000" is refused here, where a bare cast would
  // turn it into -25536.
  if (!tools::parse_decimal(text, INT16_MIN, INT16_MAX, value))
    bad_request(word + " takes a whole number from -32768 to 32767, not '" + text + "'");
  const int16_t v = static_cast<int16_t>(value);
  std::vector<unsigned char> bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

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

// parse_control takes both the word count and the reading of words[1] from takes_value, so a new
// row needs no other change there.
const Simple kSimple[] = {
    {"on", kar::kCodeUnitOn, false},
    {"off", kar::kCodeUnitOff, false},
    {"temp", kar::kCodeTemperature, true},
    {"humidity", kar::kCodeHumidity, true},
};

}  // namespace

ControlRequest parse_control(const std::vector<std::string>& words) {
  if (words.empty()) bad_request("no control request");
  ControlRequest request;
  request.text = joined(words);
  for (const Simple& simple : kSimple) {
    if (words[0] != simple.word) continue;
    // The command word counts too, so a request with a value has two words and one without has a
    // single word.
    if (words.size() != (simple.takes_value ? 2u : 1u))
      bad_request(std::string(simple.word) + (simple.takes_value ? " takes one value" : " takes no value"));
    request.code = simple.code;
    if (simple.takes_value) request.input = setpoint_bytes(words[0], words[1]);
    return request;
  }
  if (words[0] == "signal") {
    if (words.size() != 2 && words.size() != 3) bad_request("signal takes an identifier and maybe a value");
    Json::Value document(Json::objectValue);
    document["signal_id"] = words[1];
    // The member is left out altogether when no value is given. A value is stored as JSON text,
    // not as a number.
    if (words.size() == 3) document["SetValue"] = words[2];
    request.code = words.size() == 3 ? kar::kCodeSetpointById : kar::kCodeSwitchById;
    request.input = json_bytes(document);
    return request;
  }
  bad_request("unknown command '" + words[0] + "'");
}

ControlStart start_control(VDeviceInterface& device, const ControlRequest& request) {
  int32_t answer = 0;
  int answer_len = 0;
  ControlStart start;
  start.result = device.DeviceIoControl(
      request.code, request.input.empty() ? nullptr : request.input.data(),
      static_cast<int>(request.input.size()), &answer, sizeof answer, answer_len);
  // Acceptance needs a complete answer word and the right value in it; answer starts at 0, so a
  // device that writes nothing is not taken to have accepted. The return value is only passed
  // along in result.
  start.accepted = answer_len == static_cast<int>(sizeof answer) && answer == kar::kAnswerHandedOn;
  return start;
}

int query_outcome(VDeviceInterface& device) {
  // Starting from kOutcomeNone and checking the length means that silence and a partly written
  // answer both read as no answer.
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
    // Keeps the number in the text, so an outcome without words of its own can still be told
    // apart.
    default: return "unknown outcome " + std::to_string(outcome);
  }
}
