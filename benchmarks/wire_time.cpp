#include "benchmarks/wire_time.h"

#include "standin_host/decoded_reply.h"
#include "standin_host/yd1363_frame.h"

namespace bench {

unsigned round_wire_chars(const std::vector<unsigned char>& requests, const RoundReplies& replies) {
  constexpr unsigned char kVer = 0x21, kAdr = 0x01, kCid1 = 0x60;
  std::size_t chars = 0;
  for (unsigned char cid2 : requests) chars += yd1363::encode({kVer, kAdr, kCid1, cid2, {}}).size();
  for (const auto& reply : replies) {
    // VER ADR CID1 RTN LENGTH(2) INFO...: the frame as it came over the line.
    const std::vector<unsigned char> info(reply.begin() + standin::kReplyHeader, reply.end());
    chars += yd1363::encode({reply[0], reply[1], reply[2], reply[3], info}).size();
  }
  return static_cast<unsigned>(chars);
}

}  // namespace bench
