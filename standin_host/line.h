// Driving a device's serial line from the host's loop: the bench runner's and the tests' way to
// move the bytes that arrive on the port into the device's codec.
#pragma once

#include <cstdio>

#include "host/smdsp_device.h"

namespace standin {

// Waits up to wait_ms for bytes on device's open port and hands what arrived to
// device.process(). Returns the number of bytes read, 0 when nothing came, -1 when the port is
// not open or failed (closed, unplugged). A failure is told on stderr once and closes the
// port; OpenPort() may open it again.
int pump(SMDSPDevice& device, int wait_ms);

// Dumps every frame sent ("-> " and its characters) and received ("<- ") to out, one line
// each, from now on; nullptr stops the dump. Frames that are not taken as replies carry a note
// in brackets ("[echo]", "[bad CHKSUM]", ...).
void set_frame_trace(std::FILE* out);

}  // namespace standin
