#include "control/control_reply.h"

#include "control/control_request.h"
#include "device/kar.h"

namespace {

constexpr int kRtnByte = 3;             // in the decoded reply
constexpr int32_t kOutcomeDone = 1;     // the unit answered RTN 0
constexpr int32_t kOutcomeRefused = 3;  // any other RTN

}  // namespace

bool is_control_step(int poll_step) { return control_request(poll_step) != nullptr; }

int handle_control_reply(KAR& device) {
  device.ctrl_result_ = device.reply[kRtnByte] == 0 ? kOutcomeDone : kOutcomeRefused;
  device.Reset();
  return 0;
}
