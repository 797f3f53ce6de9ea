// Decoded replies for tests and tools, laid out as host/pmbus_protocol.h draws them.
#pragma once

#include <vector>

#include "host/pmbus_protocol.h"

namespace standin {

constexpr unsigned int kReplyHeader = pmbus_reply::kInfo;  // bytes before INFO

// The buffer for a reply with the given RTN, INFO, VER, ADR and CID1; LEN is 2 x INFO bytes
// when length_chars is below 0, else length_chars (0 to 65535).
std::vector<unsigned char> decoded_reply(unsigned char rtn, const std::vector<unsigned char>& info,
                                         long length_chars, unsigned char ver, unsigned char adr,
                                         unsigned char cid1);

// Points device.reply at buffer and lets the device handle it; returns process_payload()'s result.
int deliver(PMBusProtocol& device, std::vector<unsigned char>& buffer);

}  // namespace standin
