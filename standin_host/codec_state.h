// The stand-in host's state of one device's frame codec.
#pragma once

#include <string>
#include <vector>

#include "host/pmbus_protocol.h"
#include "standin_host/line.h"
#include "yd1363_line/exchange.h"
#include "yd1363_line/yd1363_frame.h"

struct PMBusProtocol::Codec {
  yd1363::Scanner scanner;               // frames of the bytes received so far, without a line
  std::vector<yd1363::Scanned> found;    // frames completed by the latest bytes, reused
  std::string last_sent;                 // the latest request until its echo came back
  std::vector<unsigned char> decoded;    // the reply that `reply` points at
  std::vector<long> reply_delays;        // of the replies handed on, until taken
  standin::LineCounts counts;
};

namespace standin {
struct SharedLine;
// Counts and traces a frame heard on line that is not handed on as a reply: a late reply and a
// repeat with the unit of its address, anything else with receiver.
void take_dropped(SharedLine& line, SMDSPDevice& receiver, const yd1363::Heard& heard);
}  // namespace standin
