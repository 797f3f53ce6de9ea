// How long a unit takes to answer, over a run: from a request's end on the line to its reply
// taken whole. Counted per millisecond, so that a run of any length keeps it in little room.
#pragma once

#include <map>
#include <string>

#include <json/value.h>

namespace bench {

class ReplyLatency {
 public:
  void add(long ms);
  long replies() const { return replies_; }
  // The median (the lower middle one for an even count) and the worst; 0 when no reply came.
  long median_ms() const;
  long worst_ms() const { return count_of_.empty() ? 0 : count_of_.rbegin()->first; }

 private:
  std::map<long, long> count_of_;  // milliseconds to the replies that took them
  long replies_ = 0;
};

// "reply latency median 85 ms, worst 90 ms"; empty when no reply came.
std::string latency_text(const ReplyLatency& latency);
// Puts "latency_median_ms" and "latency_worst_ms" into line, when a reply came.
void put_latency(Json::Value& line, const ReplyLatency& latency);

}  // namespace bench
