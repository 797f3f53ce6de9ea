// Decoded replies for tests and tools, laid out as host/pmbus_protocol.h draws them.
#pragma once

#include <vector>

#include "host/pmbus_protocol.h"

namespace standin {

constexpr unsigned int kReplyHeader = pmbus_reply::kInfo;  // bytes before INFO

// The buffer for a reply with the given RTN and INFO; LEN is 2 x INFO bytes unless length_chars
// (0 to 65535) is given.
std::vector<unsigned char> decoded_reply(unsigned char rtn, const std::vector<unsigned char>& info,
                                         long length_chars = -1, unsigned char ver = 0x21,
                                         unsigned char adr = 0x01, unsigned char cid1 = 0x60);

// Points device.reply at buffer and lets the device handle it; returns process_payload()'s result.
int deliver(PMBusProtocol& device, std::vector<unsigned char>& buffer);

}  // namespace standin
