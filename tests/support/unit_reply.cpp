#include "tests/support/unit_reply.h"

#include "standin_host/decoded_reply.h"

std::vector<unsigned char> unit_reply(unsigned char rtn, const std::vector<unsigned char>& info,
                                      long length_chars) {
  return standin::decoded_reply(rtn, info, length_chars, kUnitVer, kUnitAdr, kUnitCid1);
}
