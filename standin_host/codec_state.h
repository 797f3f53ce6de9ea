// The stand-in host's state of one device's frame codec.
#pragma once

#include <string>
#include <vector>

#include "host/pmbus_protocol.h"
#include "standin_host/line.h"
#include "yd1363_line/yd1363_frame.h"

struct PMBusProtocol::Codec {
  yd1363::Scanner scanner;               // frames of the bytes received so far
  std::vector<yd1363::Scanned> found;    // frames completed by the latest bytes, reused
  std::string last_sent;                 // the latest request until its echo came back
  unsigned long requests_sent = 0;       // requests written to the line, to tell what came first
  std::vector<unsigned char> decoded;    // the reply that `reply` points at
  unsigned char request_cid1 = 0;        // CID1 of the latest request; its reply carries the same
  standin::LineCounts counts;
};
