// A fresh KAR with a DeviceIoControl caller that shows what the call left in out and out_len.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "standin_host/host_log.h"
#include "tests/support/device_fixture.h"

// One request sent to the unit, as the stand-in host saw it.
using SentFrame = standin::RequestSent;

namespace standin {
// How gtest shows a request that differs: "0x60 0x49 INFO 0x80 0x00 0xFA".
inline void PrintTo(const RequestSent& frame, std::ostream* out) {
  *out << hex(frame.cid1) << ' ' << hex(frame.cid2) << " INFO";
  for (unsigned char byte : frame.info) *out << ' ' << hex(byte);
}
}  // namespace standin

class ControlTest : public DeviceTest {
 protected:
  // What out and out_len hold before the call; a call that leaves them alone leaves these.
  static constexpr int32_t kCallersWord = 0x5A5A5A5A;
  static constexpr int kCallersLen = -77;

  struct Answer {
    int returned;
    int32_t word;  // the four bytes at out afterwards
    int out_len;
  };

  // Calls DeviceIoControl with the in_len bytes at in, and an out of out_size bytes placed at an
  // odd address (the answer word must not need alignment); null_out passes nullptr instead.
  Answer call(int code, const void* in, int in_len, int out_size = 4, bool null_out = false) {
    unsigned char out[1 + sizeof(int32_t)];
    std::memcpy(out + 1, &kCallersWord, sizeof kCallersWord);
    int out_len = kCallersLen;
    Answer answer{};
    answer.returned =
        dev->DeviceIoControl(code, in, in_len, null_out ? nullptr : out + 1, out_size, out_len);
    std::memcpy(&answer.word, out + 1, sizeof answer.word);
    answer.out_len = out_len;
    return answer;
  }
  Answer call(int code) { return call(code, nullptr, 0); }
  // A JSON request: the bytes of text, without a terminator.
  Answer request(int code, const std::string& text, int out_size = 4) {
    return call(code, text.data(), static_cast<int>(text.size()), out_size);
  }

  // The requests sent so far.
  static std::vector<SentFrame> sent() { return standin::host().calls_of<SentFrame>(); }
  // ctrl_value_'s bytes in memory order.
  std::vector<unsigned char> ctrl_value_bytes() const {
    unsigned char bytes[sizeof dev->ctrl_value_];
    std::memcpy(bytes, &dev->ctrl_value_, sizeof bytes);
    return {bytes, bytes + sizeof bytes};
  }
};

