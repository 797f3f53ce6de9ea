// The plug-in's codes, each written once: what it sends the unit, what the host's control codes
// mean to it, what it publishes, and the poll steps, which tools walk too. The tables of the
// control requests and the signal identifiers are control/'s (control/control_request.h,
// control/signal_id_tables.h), a library that kar.so and kar-bench both link. Tools and tests
// include these headers; kar-sim and the independent oracles do not, on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/kar_record.h"

namespace kar {

constexpr unsigned char kCid1 = 0x60;  // equipment code of every request
constexpr unsigned char kVer = 0x21;   // protocol version of every request

// The record, as the host publishes, stores and caches it (device/kar_record.h lays it out).
constexpr int kRecordType = 5167;
constexpr std::size_t kRecordSize = 95;
static_assert(sizeof(KAR_t) == kRecordSize, "the record is 95 bytes");

// Control codes of DeviceIoControl. Each request code is also the poll_step that awaits its
// answer, and the code after it (101, 103, 107, 111) queries the outcome.
constexpr int kCodeUnitOn = 100;
constexpr int kCodeUnitOff = 102;
constexpr int kCodeTemperature = 106;
constexpr int kCodeHumidity = 110;
constexpr int kCodeOutcomeQuery = kCodeUnitOn + 1;
constexpr int kCodeSetpointById = 310;  // JSON request naming a setpoint signal
constexpr int kCodeSwitchById = 320;    // JSON request naming the unit's on or off signal

// ctrl_result_: the outcome of the latest control request.
constexpr int32_t kOutcomeNone = -1;    // no answer yet (also after construction)
constexpr int32_t kOutcomeDone = 1;     // the unit answered RTN 0
constexpr int32_t kOutcomeRefused = 3;  // any other RTN

// Answer words of DeviceIoControl: one int32 in native byte order, written through `out`.
constexpr int32_t kAnswerHandedOn = 1;     // a request code: handed to the serial protocol
constexpr int32_t kAnswerUnsupported = 2;  // a code that is not supported

// The poll round (device/poll_cycle.cpp draws it).
constexpr int kFirstStep = 1;
constexpr unsigned char kFirstRequest = 0x42;

struct PollStep {
  int step;                 // the poll_step that awaits this reply
  unsigned int length;      // L that the reply must equal (exact) or exceed
  bool exact;               // true: L must equal length; false: exceed it
  std::size_t offset;       // where the reply's group lies in the record
  std::size_t size;         // INFO bytes taken
  bool words;               // the group is 16-bit values sent MSB first
  int next_step;            // 0: the reply ends the round
  unsigned char next_cid2;  // request sent after this reply
};

// In poll order.
constexpr PollStep kPollSteps[] = {
    {1, 60, true, offsetof(KAR_t, analog), sizeof(KAR_t::analog), true, 2, 0x43},
    {2, 37, false, offsetof(KAR_t, switch_state), sizeof(KAR_t::switch_state), false, 3, 0x47},
    {3, 23, false, offsetof(KAR_t, sys_param), sizeof(KAR_t::sys_param), true, 5, 0x82},
    {5, 25, false, offsetof(KAR_t, ext82), sizeof(KAR_t::ext82), false, 6, 0x85},
    {6, 21, false, offsetof(KAR_t, alarm_bits), sizeof(KAR_t::alarm_bits), false, 0, 0},
};

// The step that awaits a reply at poll_step, or nullptr when none of the round does.
inline const PollStep* find_poll_step(int poll_step) {
  for (const PollStep& step : kPollSteps)
    if (step.step == poll_step) return &step;
  return nullptr;
}

}  // namespace kar
