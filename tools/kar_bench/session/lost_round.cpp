#include "tools/kar_bench/session/lost_round.h"

#include "standin_host/host_log.h"
#include "tools/common/hex_text.h"

namespace bench {

namespace {

std::string hex2(int value) { return tools::hex_byte(static_cast<unsigned char>(value)); }

}  // namespace

LostRound lost_round(long round, const ExchangeFacts& facts) {
  const std::string request = facts.last_cid2 < 0 ? "the request" : "CID2 " + hex2(facts.last_cid2);
  const std::string step = " (poll_step " + std::to_string(facts.poll_step) + ")";
  const standin::LineCounts& a = facts.after;
  const standin::LineCounts& b = facts.before;
  switch (facts.end) {
    case ExchangeEnd::kStopped: return {round, "stopped", "stopped"};
    case ExchangeEnd::kNothingAwaited:
      return {round, "not sent",
              request + " awaits no reply: it could not be sent, or the exchange hung" + step};
    case ExchangeEnd::kStalled: {
      const std::string within = " within " + std::to_string(facts.reply_timeout_ms) + " ms";
      if (a.cut_short > b.cut_short)
        return {round, "cut short",
                "the reply to " + request + " was cut short: " + std::to_string(a.cut_chars) +
                    " of the " + std::to_string(a.cut_promised) +
                    " characters its LENGTH promised came, then silence" + step};
      if (a.length_mismatches > b.length_mismatches)
        return {round, "LENGTH mismatch",
                "the reply to " + request + " has a LENGTH that disagrees with its frame (its " +
                    "LCHKSUM right): it promises " + std::to_string(a.mismatch_promised) +
                    " characters, " + std::to_string(a.mismatch_chars) + " came" + step};
      if (a.failed_checks > b.failed_checks)
        return {round, "bad checksum",
                "the reply to " + request + " failed its checks (" +
                    std::to_string(a.failed_checks - b.failed_checks) +
                    " frame(s) dropped by the codec), no good reply" + within + step};
      if (a.other_address > b.other_address)
        return {round, "other address",
                "the reply to " + request + " came from another address than the request's (" +
                    std::to_string(a.other_address - b.other_address) + " frame(s) dropped)" +
                    step};
      if (a.other_cid1 > b.other_cid1)
        return {round, "other CID1",
                "the reply to " + request + " carried another CID1 than the request's (" +
                    std::to_string(a.other_cid1 - b.other_cid1) + " frame(s) dropped)" + step};
      return {round, "no reply", "no reply to " + request + within + step};
    }
    case ExchangeEnd::kEnded: break;
  }
  if (a.replies > b.replies && a.last_rtn > 0)
    return {round, "refused",
            "the unit refused " + request + " with RTN " + rtn_text(a.last_rtn) + step};
  const std::string info = a.replies > b.replies
                               ? ": its INFO of " + std::to_string(a.last_info_bytes) +
                                     " bytes has a length it does not take"
                               : "";
  return {round, "reply not taken",
          "the plug-in ended the exchange at the reply to " + request + info + step};
}

}  // namespace bench
