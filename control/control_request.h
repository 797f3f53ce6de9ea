// The four requests that change the unit, shared by the numeric control codes and the JSON
// requests that name a signal identifier. Each is one frame with CID1 kar::kCid1:
//
//   request               code  CID2  INFO
//   unit on                100  0x45  0x10
//   unit off               102  0x45  0x1F
//   temperature setpoint   106  0x49  0x80 S15..8 S7..0
//   humidity setpoint      110  0x49  0x81 S15..8 S7..0
//
// S is the setpoint in tenths, (V x 10) mod 65536, most significant byte first. The code is
// also the poll_step that waits for the unit's answer.
#pragma once

#include <cstdint>

namespace kar {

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

}  // namespace kar
