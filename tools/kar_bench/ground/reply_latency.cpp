#include "tools/kar_bench/ground/reply_latency.h"

namespace bench {

void ReplyLatency::add(long ms) {
  ++count_of_[ms < 0 ? 0 : ms];
  ++replies_;
}

long ReplyLatency::median_ms() const {
  long seen = 0;
  for (const auto& ms : count_of_)
    if ((seen += ms.second) * 2 >= replies_) return ms.first;
  return 0;
}

std::string latency_text(const ReplyLatency& latency) {
  if (latency.replies() == 0) return "";
  return "reply latency median " + std::to_string(latency.median_ms()) + " ms, worst " +
         std::to_string(latency.worst_ms()) + " ms";
}

void put_latency(Json::Value& line, const ReplyLatency& latency) {
  if (latency.replies() == 0) return;
  line["latency_median_ms"] = static_cast<Json::Int64>(latency.median_ms());
  line["latency_worst_ms"] = static_cast<Json::Int64>(latency.worst_ms());
}

}  // namespace bench
