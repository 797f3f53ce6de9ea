#include "control/control_reply.h"

#include "device/kar.h"

bool is_control_step(int poll_step) {
  return poll_step == 100 || poll_step == 102 || poll_step == 106 || poll_step == 110;
}

int handle_control_reply(KAR& device) {
  device.Reset();
  return 0;
}
