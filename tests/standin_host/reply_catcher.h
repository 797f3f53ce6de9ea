// A device of the stand-in host's protocol that keeps every decoded reply it is handed and
// counts the frames refused, for tests of the codec and the line.
#pragma once

#include <vector>

#include "host/pmbus_protocol.h"
#include "standin_host/decoded_reply.h"

class ReplyCatcher : public PMBusProtocol {
 public:
  ReplyCatcher() { protocol_version_ = 0x21; }

  // Copies the header and as many INFO bytes as LENGTH counts; then, when next_cid2 is set,
  // sends that request as a polling device does.
  int process_payload() override {
    const unsigned length = pmbus_reply::info_length(reply);
    replies.emplace_back(reply, reply + standin::kReplyHeader + length / 2);
    if (next_cid2 != 0) write_pmbus_cmd(0x60, next_cid2);
    return 1;
  }
  int process_error() override { return ++errors; }
  int LoadFromCache(const unsigned char*, int) override { return 0; }
  void RoundDone() override {}

  std::vector<std::vector<unsigned char>> replies;
  int errors = 0;
  unsigned char next_cid2 = 0;  // request sent after each reply; 0: none
};
