#include "tools/kar_bench/cli/control_command.h"

#include <cstdint>
#include <cstring>

#include <json/value.h>

#include "control/control_request.h"
#include "control/signal_id_tables.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/kar_bench/ground/setpoint_check.h"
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

// Fills in what a setpoint request sends, and where the record shows it taken.
void set_setpoint(ControlCommand& request, const ControlWord& setpoint, std::int16_t v) {
  request.sends = std::string(setpoint.setpoint->what) + " " +
                  setpoint_sent_text(*setpoint.setpoint, v);
  request.reads_back = setpoint.element;
  request.asked = kar::setpoint_tenths(v);
}

// The document as compact JSON text, the bytes DeviceIoControl reads.
std::vector<unsigned char> json_bytes(const Json::Value& document) {
  const std::string text = tools::compact_json(document);
  return {text.begin(), text.end()};
}

}  // namespace

ControlCommand parse_control(const std::vector<std::string>& words, const Options& options,
                             int b_mode) {
  if (words.empty()) bad_request("no control request");
  ControlCommand request;
  request.text = joined(words);
  request.b_mode = b_mode;
  for (const ControlWord& simple : control_words()) {
    if (words[0] != simple.word) continue;
    const bool takes_value = kar::control_request(simple.code)->setpoint;
    if (words.size() != (takes_value ? 2u : 1u))
      bad_request(std::string(simple.word) + (takes_value ? " takes one value" : " takes no value"));
    request.code = simple.code;
    if (takes_value) {
      const std::int16_t v =
          checked_setpoint(*simple.setpoint, request.text, words[1], options.setpoint, false);
      request.input = setpoint_bytes(v);
      set_setpoint(request, simple, v);
    }
    return request;
  }
  if (words[0] == kSignalWord) {
    if (words.size() != 2 && words.size() != 3) bad_request("signal takes an identifier and maybe a value");
    Json::Value document(Json::objectValue);
    document["signal_id"] = words[1];
    request.signal_id = words[1];
    request.code = words.size() == 3 ? kar::kCodeSetpointById : kar::kCodeSwitchById;
    const std::string why = signal_refusal(request.signal_id, request.code, b_mode);
    if (!why.empty() && !options.setpoint.force)
      throw BenchError(ExitStatus::kUsage,
                       "'" + request.text + "': the plug-in would refuse it: " + why +
                           "; nothing was sent (--force hands it to the plug-in anyway)");
    if (words.size() == 3) {
      document["SetValue"] = words[2];
      const int target =
          kar::request_code_for(kar::signal_id_table(kar::kCodeSetpointById, 1), words[1]);
      const ControlWord* setpoint = control_word_of(target);
      if (setpoint != nullptr && setpoint->setpoint != nullptr) {
        const std::int16_t v =
            checked_setpoint(*setpoint->setpoint, request.text, words[2], options.setpoint, true);
        document["SetValue"] = std::to_string(v);  // the plug-in reads exactly this number
        set_setpoint(request, *setpoint, v);
      }
    }
    request.input = json_bytes(document);
    return request;
  }
  bad_request("unknown command '" + words[0] + "'");
}

}  // namespace bench
