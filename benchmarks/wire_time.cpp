#include "benchmarks/wire_time.h"

#include "standin_host/decoded_reply.h"
#include "yd1363_line/yd1363_frame.h"

namespace benchmarks {

unsigned round_wire_chars(const std::vector<unsigned char>& requests, const RoundReplies& replies) {
  constexpr unsigned char kVer = 0x21, kAdr = 0x01;
  using kar::kCid1;
  std::size_t chars = 0;
  for (unsigned char cid2 : requests) chars += yd1363::encode({kVer, kAdr, kCid1, cid2, {}}).size();
  for (const auto& reply : replies) {
    // The frame as it came over the line.
    const std::vector<unsigned char> info(reply.begin() + standin::kReplyHeader, reply.end());
    chars += yd1363::encode({reply[pmbus_reply::kVer], reply[pmbus_reply::kAdr],
                             reply[pmbus_reply::kCid1], reply[pmbus_reply::kRtn], info})
                 .size();
  }
  return static_cast<unsigned>(chars);
}

}  // namespace benchmarks
