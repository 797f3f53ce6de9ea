// Driving a device's serial line from the host's loop: the bench runner's and the tests' way to
// move the bytes that arrive on the port into the device's codec.
#pragma once

#include <cstdio>

#include "host/pmbus_protocol.h"
#include "host/smdsp_device.h"

namespace standin {

// What a device's codec did with the frames that came, counted since the device was made, so
// that a tool can say why a round got no reply.
struct LineCounts {
  unsigned long failed_checks = 0;  // frames that failed CHKSUM, LCHKSUM or their form
  unsigned long other_address = 0;  // good frames from another ADR than the request's, dropped
  unsigned long other_cid1 = 0;     // good frames of another CID1 than the request's, dropped
  unsigned long replies = 0;        // replies handed to process_payload()
  unsigned long echoes = 0;         // copies of the device's own requests (a line that echoes)
  int last_rtn = -1;                // RTN of the latest reply handed on, -1: none yet
  std::size_t last_info_bytes = 0;  // INFO bytes of that reply
};

LineCounts line_counts(const PMBusProtocol& device);

// Waits up to wait_ms for bytes on device's open port and hands what arrived to the process()
// of the device whose exchange holds the line (device itself when none does). A holder whose
// reply is overdue, or that awaits nothing, gives the line to the next device waiting first.
// Returns the number of bytes read, 0 when nothing came, -1 when the port is
// not open or failed (closed, unplugged). A failure is told on stderr once and closes the
// port; OpenPort() may open it again.
int pump(SMDSPDevice& device, int wait_ms);

// Dumps every frame sent ("-> " and its characters) and received ("<- ") to out, one line
// each, from now on; nullptr stops the dump. Frames that are not taken as replies carry a note
// in brackets ("[echo]", "[bad CHKSUM]", ...). with_times: each line begins with the seconds
// since this call, to the millisecond ("   1.234 -> ...").
void set_frame_trace(std::FILE* out, bool with_times = false);

}  // namespace standin
