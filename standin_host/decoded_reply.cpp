#include "standin_host/decoded_reply.h"

#include <algorithm>

namespace standin {

std::vector<unsigned char> decoded_reply(unsigned char rtn, const std::vector<unsigned char>& info,
                                         long length_chars, unsigned char ver, unsigned char adr,
                                         unsigned char cid1) {
  const unsigned long len = length_chars < 0 ? 2 * info.size()
                                             : static_cast<unsigned long>(length_chars);
  std::vector<unsigned char> buffer(kReplyHeader + info.size());
  buffer[pmbus_reply::kVer] = ver;
  buffer[pmbus_reply::kAdr] = adr;
  buffer[pmbus_reply::kCid1] = cid1;
  buffer[pmbus_reply::kRtn] = rtn;
  buffer[pmbus_reply::kLengthLow] = static_cast<unsigned char>(len & 0xFF);
  buffer[pmbus_reply::kLengthHigh] = static_cast<unsigned char>((len >> 8) & 0xFF);
  std::copy(info.begin(), info.end(), buffer.begin() + kReplyHeader);
  return buffer;
}

int deliver(PMBusProtocol& device, std::vector<unsigned char>& buffer) {
  device.reply = buffer.data();
  return device.process_payload();
}

}  // namespace standin
