// The control requests kar-bench makes, as the host hands them to DeviceIoControl: their words,
// one row per request of the plug-in's own table (control/control_request.h), and what a
// request and its outcome are. cli/control_command.h reads them from the command line.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "device/kar_codes.h"
#include "tools/kar_bench/ground/setpoint_check.h"

class VDeviceInterface;

namespace bench {

// A control request of the plug-in's table (keyed by its code) as kar-bench's words ask for it.
struct ControlWord {
  const char* word;              // "temp"
  int code;                      // the plug-in's request: kar::control_request(code)
  const char* what;              // "temperature setpoint"
  const SetpointKind* setpoint;  // the value it takes; nullptr: none
  const char* element;           // a setpoint: the record element that reports it; else nullptr
};

// The rows, in the order of --help: on, off, temp, humidity.
const std::vector<ControlWord>& control_words();
// The row of the request of code; nullptr for a code that is none of them (310, 320, ...).
const ControlWord* control_word_of(int code);
// The word that names a signal identifier instead ("signal ID [VALUE]").
extern const char kSignalWord[];

struct ControlCommand {
  std::string text;                 // as given, e.g. "temp 24"
  int code = 0;                     // DeviceIoControl code: 100, 102, 106, 110, 310 or 320
  std::vector<unsigned char> input; // what `in` points at
  std::string sends;                // a setpoint: what goes out, "24.0 °C (tenths 240, 0x00F0)"
  std::string signal_id;            // 310, 320: the identifier
  int b_mode = 1;                   // the reporting mode the settings give
  std::string reads_back;           // a setpoint: the record element that holds it; else empty
  long asked = 0;                   // its value (tenths, 16 bits) once the unit took the request
};

// The outcomes the query answers are the plug-in's own.
using kar::kOutcomeDone;
using kar::kOutcomeNone;
using kar::kOutcomeRefused;

// The first words of the control requests: "on", "off", "temp", "humidity", "signal".
std::vector<std::string> control_request_words();

// Why the plug-in refuses signal_id for code (310, 320) in mode b_mode: "unknown identifier",
// "a code-320 identifier, not a setpoint", "known in mode 1 only" and the like; empty when it
// takes it.
std::string signal_refusal(const std::string& signal_id, int code, int b_mode);

// The reporting mode the plug-in takes from settings, by which it judges an identifier: b_mode
// as InitSetting reads it (host/b_mode_setting.h), the device's default when they give none.
int reporting_mode(const Json::Value& settings);

// What DeviceIoControl answered when the request was handed over.
struct ControlStart {
  int result = 0;        // its return value
  bool accepted = false; // it wrote answer word 1: the request went to the line
};

// Hands the request to the device.
ControlStart start_control(VDeviceInterface& device, const ControlCommand& request);

// The answer word of the outcome query, kOutcomeNone when the device wrote none.
int query_outcome(VDeviceInterface& device);

// Words for an outcome: "done", "refused by the unit", "no answer".
std::string outcome_text(int outcome);

}  // namespace bench
