// The control path inside the plug-in: how a request takes over the exchange, goes out, is
// answered through the answer word, and how the unit's answer ends it. DeviceIoControl and the
// JSON requests of 310 and 320 share it (control/device_io_control.cpp holds it in one place).
#pragma once

#include <cstdint>

#include "control/control_request.h"

class KAR;

namespace kar {

// Takes over the exchange for a control request under code, before anything is read or sent:
// poll_step = code, ctrl_result_ = kOutcomeNone, then OpenPort() (its result is not looked at).
void take_over_exchange(KAR& device, int code);

// Sends request's frame (CID1 kCid1, its CID2 and INFO); for a setpoint, S of v goes into INFO
// and into ctrl_value_ in network byte order. v is read for a setpoint only. Leaves poll_step
// and ctrl_result_ alone; the result of the send is not looked at.
void send_control_request(KAR& device, const ControlRequest& request, int v);

// Writes word through out and sets out_len to 4 when out has room for it (not null, out_size at
// least 4); otherwise leaves out and out_len alone. Returns whether it wrote.
bool write_answer_word(int32_t word, void* out, int out_size, int& out_len);

// As write_answer_word, but without room out_len becomes 0.
void write_answer_word_or_none(int32_t word, void* out, int out_size, int& out_len);

// The unit's answer to a control request, handled before any poll step: stores its outcome
// (kOutcomeDone for RTN 0, kOutcomeRefused for any other RTN; nothing else of the reply is
// read) and ends the exchange with Reset(); poll_step keeps the control step. Returns 0, the
// result of process_payload() for it.
int handle_control_reply(KAR& device);

}  // namespace kar
