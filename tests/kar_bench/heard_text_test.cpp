// What scan and probe say came back to a request when it was not the reply.
#include <gtest/gtest.h>

#include "tools/kar_bench/session/line_prober.h"

namespace bench {
namespace {

OtherFrame frame(yd1363::Status status, unsigned char adr, unsigned char cid1) {
  OtherFrame other;
  other.status = status;
  other.frame.adr = adr;
  other.frame.cid1 = cid1;
  return other;
}

struct HeardCase {
  std::vector<OtherFrame> others;
  std::size_t stray_bytes;
  const char* text;
};

TEST(HeardText, NamesEachKindOfAnswerOnceInTheOrderItCame) {
  using yd1363::Status;
  const HeardCase kCases[] = {
      {{frame(Status::kGood, 1, 0x61)}, 0, "a device of another type at address 1, CID1 0x61"},
      {{frame(Status::kGood, 2, 0x60)}, 0, "a reply from address 2, not 1"},
      {{frame(Status::kBadChecksum, 1, 0x60)}, 0, "a frame with a bad CHKSUM"},
      {{frame(Status::kBadLengthChecksum, 1, 0x60)}, 0, "a frame with a bad LCHKSUM"},
      {{frame(Status::kBadForm, 0, 0)}, 0, "a frame that is not well formed"},
      {{}, 1, "1 byte that is no frame"},
      {{frame(Status::kBadChecksum, 1, 0x60), frame(Status::kBadChecksum, 1, 0x60),
        frame(Status::kGood, 7, 0x60)},
       12, "a frame with a bad CHKSUM; a reply from address 7, not 1; 12 bytes that are no frame"},
  };
  for (const HeardCase& c : kCases) {
    Hearing heard;
    heard.others = c.others;
    heard.stray_bytes = c.stray_bytes;
    heard.first_ms = 5;
    EXPECT_EQ(heard_text(heard, 1, 250), c.text);
  }
}

TEST(HeardText, NothingButTheEchoIsNoReply) {
  Hearing heard;
  heard.echoed = true;
  EXPECT_FALSE(heard.anything());
  EXPECT_EQ(heard_text(heard, 1, 250), "no reply within 250 ms");
}

}  // namespace
}  // namespace bench
