// The stand-in host's state of one device's serial line.
#pragma once

#include <string>

#include "host/smdsp_device.h"

struct SMDSPDevice::Port {
  std::string path;             // serial device, empty when the device has no line
  int fd = -1;                  // open descriptor, -1 when closed
  bool awaiting_reply = false;  // a request went out and its reply has not come
};
