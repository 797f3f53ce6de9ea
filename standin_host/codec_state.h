// The stand-in host's state of one device's frame codec.
#pragma once

#include <vector>

#include "host/pmbus_protocol.h"

struct PMBusProtocol::Codec {
  std::vector<unsigned char> decoded;  // the reply that `reply` points at
};
