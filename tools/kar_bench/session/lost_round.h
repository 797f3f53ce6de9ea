// Why a poll round published nothing, told from how its exchange ended and what the line's
// codec counted meanwhile: no reply at all, a reply cut short, a LENGTH that disagrees with its
// frame, a reply that failed its checksum, a reply from another address or for another
// equipment code, a reply the plug-in did not take (its length), or a refusal (RTN, named).
// A reply that comes after the time-out is told by the session, as "late reply".
#pragma once

#include <string>

#include "standin_host/line.h"
#include "tools/kar_bench/views/rtn_names.h"
#include "tools/kar_bench/ground/event_sink.h"

namespace bench {

enum class ExchangeEnd {
  kEnded,          // the plug-in ended it (Reset) at a reply
  kStalled,        // the awaited reply did not come within the time-out
  kNothingAwaited, // no request was waiting for a reply
  kStopped,        // the user stopped the run
};

struct ExchangeFacts {
  ExchangeEnd end = ExchangeEnd::kEnded;
  standin::LineCounts before;  // the codec's counts when the round began
  standin::LineCounts after;   // and when it ended
  int last_cid2 = -1;          // the latest request, -1: none
  int poll_step = 0;
  int reply_timeout_ms = 0;
};

LostRound lost_round(long round, const ExchangeFacts& facts);

}  // namespace bench
