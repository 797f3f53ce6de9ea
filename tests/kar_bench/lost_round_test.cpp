// Why a round was lost, from how its exchange ended and what the codec counted meanwhile.
#include "tools/kar_bench/session/lost_round.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

struct Case {
  const char* what;
  ExchangeEnd end;
  standin::LineCounts after;  // the counts before are all zero
  const char* cause;
  const char* reason;
};

standin::LineCounts counts(unsigned long failed, unsigned long address, unsigned long cid1,
                           unsigned long replies, int rtn, std::size_t info) {
  standin::LineCounts c;
  c.failed_checks = failed;
  c.other_address = address;
  c.other_cid1 = cid1;
  c.replies = replies;
  c.last_rtn = rtn;
  c.last_info_bytes = info;
  return c;
}

standin::LineCounts cut_short() {
  standin::LineCounts c;
  c.cut_short = 1;
  c.cut_chars = 47;
  c.cut_promised = 78;
  return c;
}

// A LENGTH that disagrees is a failed check too; its own cause wins.
standin::LineCounts length_mismatch() {
  standin::LineCounts c = counts(1, 0, 0, 0, -1, 0);
  c.length_mismatches = 1;
  c.mismatch_chars = 40;
  c.mismatch_promised = 42;
  return c;
}

const Case kCases[] = {
    {"a frame cut short", ExchangeEnd::kStalled, cut_short(), "cut short",
     "47 of the 78 characters its LENGTH promised came, then silence"},
    {"a LENGTH that disagrees", ExchangeEnd::kStalled, length_mismatch(), "LENGTH mismatch",
     "it promises 42 characters, 40 came"},
    {"silence", ExchangeEnd::kStalled, counts(0, 0, 0, 0, -1, 0), "no reply",
     "no reply to CID2 0x47 within 500 ms"},
    {"a frame failing its checks", ExchangeEnd::kStalled, counts(1, 0, 0, 0, -1, 0), "bad checksum",
     "failed its checks"},
    {"another unit", ExchangeEnd::kStalled, counts(0, 2, 0, 0, -1, 0), "other address",
     "another address"},
    {"another equipment", ExchangeEnd::kStalled, counts(0, 0, 1, 0, -1, 0), "other CID1",
     "another CID1"},
    {"checks come before address", ExchangeEnd::kStalled, counts(1, 1, 0, 0, -1, 0), "bad checksum",
     ""},
    {"a refusal", ExchangeEnd::kEnded, counts(0, 0, 0, 1, 0x04, 0), "refused",
     "RTN 0x04 (CID2 invalid)"},
    {"the unit's own code", ExchangeEnd::kEnded, counts(0, 0, 0, 1, 0x91, 0), "refused",
     "0x91 (the unit's own code)"},
    {"a length not taken", ExchangeEnd::kEnded, counts(0, 0, 0, 1, 0, 11), "reply not taken",
     "INFO of 11 bytes"},
    {"nothing sent", ExchangeEnd::kNothingAwaited, counts(0, 0, 0, 0, -1, 0), "not sent",
     "awaits no reply"},
    {"stopped", ExchangeEnd::kStopped, counts(0, 0, 0, 0, -1, 0), "stopped", "stopped"},
};

TEST(LostRound, TheCauseComesFromTheEndAndWhatTheCodecDropped) {
  for (const Case& c : kCases) {
    ExchangeFacts facts;
    facts.end = c.end;
    facts.after = c.after;
    facts.last_cid2 = 0x47;
    facts.poll_step = 3;
    facts.reply_timeout_ms = 500;
    const LostRound lost = lost_round(4, facts);
    EXPECT_EQ(lost.round, 4);
    EXPECT_EQ(lost.cause, c.cause) << c.what;
    EXPECT_NE(lost.reason.find(c.reason), std::string::npos) << c.what << ": " << lost.reason;
  }
}

TEST(LostRound, OnlyWhatChangedDuringTheRoundCounts) {
  ExchangeFacts facts;
  facts.end = ExchangeEnd::kStalled;
  facts.before = counts(3, 2, 1, 40, 0, 30);  // earlier rounds' drops
  facts.after = facts.before;
  EXPECT_EQ(lost_round(1, facts).cause, "no reply");
  facts.end = ExchangeEnd::kEnded;  // no new reply: the RTN of an earlier one says nothing
  facts.before.last_rtn = 6;
  facts.after.last_rtn = 6;
  EXPECT_EQ(lost_round(1, facts).cause, "reply not taken");
}

}  // namespace
}  // namespace bench
