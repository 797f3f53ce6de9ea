// Control requests from the command line, as the host hands them to DeviceIoControl.
#pragma once

#include <string>
#include <vector>

#include "device/kar_codes.h"

class VDeviceInterface;

struct ControlRequest {
  std::string text;                 // as given, e.g. "temp 24"
  int code = 0;                     // DeviceIoControl code: 100, 102, 106, 110, 310 or 320
  std::vector<unsigned char> input; // what `in` points at
};

// The outcomes the query answers are the plug-in's own.
using kar::kOutcomeDone;
using kar::kOutcomeNone;
using kar::kOutcomeRefused;

// Reads "on", "off", "temp V", "humidity V", "signal ID VALUE" or "signal ID". V is a whole
// number that fits 16 bits signed; it goes in native byte order as the control codes take it.
// Throws BenchError(kUsage) for anything else.
ControlRequest parse_control(const std::vector<std::string>& words);

// What DeviceIoControl answered when the request was handed over.
struct ControlStart {
  int result = 0;        // its return value
  bool accepted = false; // it wrote answer word 1: the request went to the line
};

// Hands the request to the device.
ControlStart start_control(VDeviceInterface& device, const ControlRequest& request);

// The answer word of the outcome query, kOutcomeNone when the device wrote none.
int query_outcome(VDeviceInterface& device);

// Words for an outcome: "done", "refused by the unit", "no answer".
std::string outcome_text(int outcome);
