#include "tools/kar_sim/pacing.h"

#include <algorithm>

#include "yd1363_line/wire_time.h"
#include "yd1363_line/yd1363_frame.h"

namespace sim {
namespace {

SimClock::duration wire_time(std::size_t chars, int baud) {
  return std::chrono::duration_cast<SimClock::duration>(yd1363::wire_time(chars, baud));
}

}  // namespace

void RequestArrival::take(const unsigned char* data, std::size_t len, SimClock::time_point now) {
  ended_ = false;
  for (std::size_t i = 0; i < len; ++i) {
    if (chars_ == 0) first_ = now;
    ++chars_;
    if (data[i] != static_cast<unsigned char>(yd1363::kEoi)) continue;
    ended_ = true;
    ended_first_ = first_;
    ended_chars_ = chars_;
    chars_ = 0;
  }
}

void Outbox::add(std::vector<Reply> replies, SimClock::time_point first, SimClock::time_point now,
                 std::size_t request_chars, int baud) {
  const SimClock::time_point heard =
      pace_ ? std::max(now, first + wire_time(request_chars, baud)) : now;
  for (Reply& reply : replies) {
    SimClock::time_point start = heard + std::chrono::milliseconds(reply.delay_ms);
    if (pace_) start = std::max(start, line_free_);
    line_free_ = start + (pace_ ? wire_time(reply.wire.size(), baud) : SimClock::duration());
    queue_.push_back({start, wire_time(1, baud), std::move(reply.wire), 0});
  }
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Pending& a, const Pending& b) { return a.start < b.start; });
}

int Outbox::wait_ms(int cap, SimClock::time_point now) const {
  if (queue_.empty()) return cap;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due(queue_.front()) - now);
  return static_cast<int>(std::clamp<long long>(left.count(), 0, cap));
}

std::string Outbox::take_due(SimClock::time_point now) {
  std::string out;
  while (!queue_.empty() && due(queue_.front()) <= now) {
    Pending& reply = queue_.front();
    std::size_t end = reply.wire.size();
    if (pace_)  // the characters that have crossed the line by now
      end = std::min<std::size_t>(end,
                                  static_cast<std::size_t>((now - reply.start) / reply.per_char));
    end = std::max(end, reply.sent + 1);
    out.append(reply.wire, reply.sent, end - reply.sent);
    reply.sent = end;
    if (reply.sent == reply.wire.size()) queue_.pop_front();
  }
  return out;
}

SimClock::time_point Outbox::due(const Pending& reply) const {
  return pace_ ? reply.start + reply.per_char * static_cast<long>(reply.sent + 1) : reply.start;
}

}  // namespace sim
