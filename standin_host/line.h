// Driving a device's serial line from the host's loop: the bench runner's and the tests' way to
// move the bytes that arrive on the port into the device's codec.
#pragma once

#include <cstddef>
#include <vector>

#include "host/pmbus_protocol.h"
#include "host/smdsp_device.h"

namespace standin {

// What a device's codec did with the frames that came, counted since the device was made, so
// that a tool can say why a round got no reply.
struct LineCounts {
  unsigned long failed_checks = 0;  // frames that failed CHKSUM, LCHKSUM, LENGTH or their form
  unsigned long other_address = 0;  // good frames from another ADR than the request's, dropped
  unsigned long other_cid1 = 0;     // good frames of another CID1 than the request's, dropped
  unsigned long replies = 0;        // replies handed to process_payload()
  unsigned long echoes = 0;         // copies of the device's own requests (a line that echoes)
  int last_rtn = -1;                // RTN of the latest reply handed on, -1: none yet
  std::size_t last_info_bytes = 0;  // INFO bytes of that reply
  long last_latency_ms = -1;        // from its request's end on the line to its end; -1: none

  // What the line dropped of this unit beside the reply, each with the latest one's facts.
  unsigned long length_mismatches = 0;  // frames whose LENGTH disagrees with what came
  std::size_t mismatch_chars = 0;       // the latest one's characters, SOI to EOI
  std::size_t mismatch_promised = 0;    // and those its LENGTH promised
  unsigned long cut_short = 0;          // frames the line left unfinished at the deadline
  std::size_t cut_chars = 0;            // the latest one's characters that came
  std::size_t cut_promised = 0;         // and those its LENGTH promised
  unsigned long repeats = 0;            // copies of a reply already taken
  int repeat_cid2 = -1;                 // the request the latest copied reply answered
  unsigned long late_replies = 0;       // replies come after their request timed out
  int late_cid2 = -1;                   // the request the latest late reply answered
  long late_ms = 0;                     // from that request's end on the line to its end
  // Heard while the line settled after it opened (of any unit): answers to nothing of this run.
  unsigned long before_first = 0;       // frames dropped so
  bool never_quiet = false;             // the line did not go quiet; requests went out anyway
};

LineCounts line_counts(const PMBusProtocol& device);

// The delays of the replies handed on since the last call, each from its request's end on the
// line to its own end, in order; a reply that came late is never among them.
std::vector<long> take_reply_delays(PMBusProtocol& device);

// The requests of device written whole to the line so far (one queued for the line is not).
unsigned long requests_sent(const SMDSPDevice& device);

// The device's address settles after a time-out: its next request waits for the late reply or
// one reply time-out.
bool settling(const SMDSPDevice& device);

// Waits up to wait_ms for bytes on device's open port and hands what arrived to the process()
// of the device whose exchange holds the line (device itself when none does). A holder whose
// reply is overdue, or that awaits nothing, gives the line to the next device waiting first.
// Returns the number of bytes read, 0 when nothing came, -1 when the port is
// not open or failed (closed, unplugged). A failure is told on stderr once and closes the
// port; OpenPort() may open it again.
int pump(SMDSPDevice& device, int wait_ms);

}  // namespace standin
