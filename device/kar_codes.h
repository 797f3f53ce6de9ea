// The plug-in's codes, each written once: what it sends the unit, what the host's control codes
// mean to it, what it publishes, and the tables that tools walk too (the poll steps, the control
// requests, the signal identifiers). Tools and tests include this header and may compile the
// table sources (control/control_request.cpp, control/signal_id_tables.cpp); kar-sim and the
// independent oracles do not, on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The four requests that change the unit (control/control_request.h draws them).
struct ControlRequest {
  int code;                // control code and poll_step of the answer
  unsigned char cid2;      // command code of the frame
  unsigned char selector;  // INFO byte 0
  bool setpoint;           // INFO goes on with the two bytes of S
};

// The request that control code starts; nullptr when code starts none.
const ControlRequest* control_request(int code);

// True for the steps that wait for a control answer (100, 102, 106, 110).
bool is_control_step(int poll_step);

// S for a setpoint of v whole units: (v x 10) mod 65536, exact for every int (a negative v
// gives the two's complement form).
uint16_t setpoint_tenths(int v);

// The network-management signal identifiers that the JSON requests 310 and 320 accept, and the
// control code each one starts. Identifiers match the whole text, byte for byte.
struct SignalIdEntry {
  const char* signal_id;
  int request_code;  // a code of control_request()
};

struct SignalIdTable {
  const SignalIdEntry* begin;
  const SignalIdEntry* end;
};

// The identifiers that code (310 or 320) accepts with reporting mode b_mode; code 320 has a table
// for modes 1 and 2 only. Empty for any other code or mode.
SignalIdTable signal_id_table(int code, int b_mode);

// The control code that signal_id starts in table; 0 when table does not hold it.
int request_code_for(const SignalIdTable& table, const std::string& signal_id);

}  // namespace kar
