#include "yd1363_line/exchange.h"

#include <algorithm>

#include "yd1363_line/wire_time.h"

namespace yd1363 {
namespace {

// A request without INFO on the line: SOI, VER, ADR, CID1, CID2, LENGTH, CHKSUM, EOI.
constexpr std::size_t kRequestChars = 18;
// The line's settling after an opening ends this many quiet windows after it at the latest.
constexpr int kMostWindows = 3;

}  // namespace

const char* match_name(Match match) {
  switch (match) {
    case Match::kReply: return "reply";
    case Match::kEcho: return "echo";
    case Match::kRepeat: return "repeat";
    case Match::kLate: return "late reply";
    case Match::kOtherAddress: return "another address";
    case Match::kOtherCid1: return "another CID1";
    case Match::kUnasked: return "no reply awaited";
    case Match::kBeforeFirst: return "before the first request";
    case Match::kBad: return "bad";
  }
  return "?";
}

Reading reading_of(const Heard& h) {
  switch (h.match) {
    case Match::kReply: return {Meaning::kAnswer, nullptr};
    case Match::kEcho: return {Meaning::kEcho, match_name(h.match)};
    case Match::kRepeat: return {Meaning::kRepeat, match_name(h.match)};
    case Match::kLate: return {Meaning::kLate, match_name(h.match)};
    case Match::kOtherAddress:
    case Match::kOtherCid1:
    case Match::kUnasked: return {Meaning::kNotTheReply, match_name(h.match)};
    case Match::kBeforeFirst: return {Meaning::kBeforeFirst, match_name(h.match)};
    case Match::kBad: break;
  }
  return {Meaning::kBad, status_name(h.scanned.status)};
}

Exchange::Exchange(long baud, int reply_timeout_ms) { configure(baud, reply_timeout_ms); }

void Exchange::configure(long baud, int reply_timeout_ms) {
  baud_ = baud;
  timeout_ms_ = reply_timeout_ms;
}

void Exchange::opened(Clock::time_point at) {
  opened_at_ = at;
  quiet_at_ = at + std::chrono::milliseconds(timeout_ms_) + wire_time(kRequestChars, baud_);
  never_quiet_ = false;
  awaiting_ = false;
  settling_.clear();
  last_reply_.clear();
  scanner_.reset();
}

void Exchange::sent(const Frame& request, const std::string& wire, Clock::time_point at) {
  request_ = request;
  request_wire_ = wire;
  written_ = at;
  request_end_ = at + wire_time(wire.size(), baud_);
  awaiting_ = true;
  echo_due_ = true;
  settling_.erase(request.adr);
}

void Exchange::feed(const unsigned char* data, std::size_t len, Clock::time_point at,
                    std::vector<Heard>& heard) {
  if (len > 0 && at < quiet_at_) {
    // Whatever comes while the line settles moves its end on, up to the last window.
    const auto window = std::chrono::milliseconds(timeout_ms_) + wire_time(kRequestChars, baud_);
    const auto latest = opened_at_ + kMostWindows * window;
    quiet_at_ = std::max(quiet_at_, at + window);
    if (quiet_at_ >= latest) {
      quiet_at_ = latest;
      never_quiet_ = true;
    }
  }
  std::vector<Scanned> found;
  for (std::size_t i = 0; i < len; ++i) {
    // A SOI starts a frame, also one that ends another: that one began before, the new one now.
    const bool starts = data[i] == static_cast<unsigned char>(kSoi);
    const Clock::time_point began = frame_began_;
    scanner_.feed(data + i, 1, found);
    if (starts) frame_began_ = at;
    for (Scanned& scanned : found) {
      Heard& h = heard.emplace_back();
      h.scanned = std::move(scanned);
      h.began = began;
      h.ended = at;
    }
    found.clear();
  }
}

Match Exchange::match(Heard& h) {
  const Scanned& s = h.scanned;
  const Frame& f = s.frame;
  if (echo_due_ && s.wire == request_wire_) {
    echo_due_ = false;
    return h.match = Match::kEcho;
  }
  // Heard while the line settled after it opened: no answer to anything of this run.
  if (!awaiting_ && written_ < opened_at_ && h.began < quiet_at_)
    return h.match = Match::kBeforeFirst;
  if (s.status != Status::kGood) return h.match = Match::kBad;
  // The same request asked again may be answered alike: then the copy is its answer, and
  // taking it costs nothing.
  const bool asked_again = awaiting_ && request_wire_ == last_reply_request_;
  if (!last_reply_.empty() && s.wire == last_reply_ && !asked_again &&
      h.began <= last_reply_end_ + std::chrono::milliseconds(timeout_ms_)) {
    h.request_cid2 = last_reply_cid2_;
    h.delay_ms = ms_between(last_reply_end_, h.ended);
    return h.match = Match::kRepeat;
  }
  const auto settling = settling_.find(f.adr);
  if (settling != settling_.end() && f.cid1 == settling->second.cid1 &&
      h.began <= settling->second.until) {
    h.request_cid2 = settling->second.request_cid2;
    h.delay_ms = ms_between(settling->second.request_end, h.ended);
    h.first_ms = ms_between(settling->second.request_end, h.began);
    settling_.erase(settling);
    return h.match = Match::kLate;
  }
  if (!awaiting_ || h.ended < written_) return h.match = Match::kUnasked;
  if (f.adr != request_.adr) return h.match = Match::kOtherAddress;
  if (f.cid1 != request_.cid1) return h.match = Match::kOtherCid1;
  awaiting_ = false;
  // A reply without INFO (an acknowledgement, a refusal) may answer two requests alike.
  last_reply_ = f.info.empty() ? std::string() : s.wire;
  last_reply_cid2_ = request_.cid2;
  last_reply_request_ = request_wire_;
  last_reply_end_ = h.ended;
  h.request_cid2 = request_.cid2;
  h.delay_ms = ms_between(request_end_, h.ended);
  h.first_ms = ms_between(request_end_, h.began);
  return h.match = Match::kReply;
}

Clock::time_point Exchange::listen_until() const {
  const Clock::time_point deadline = request_end_ + std::chrono::milliseconds(timeout_ms_);
  if (scanner_.held_chars() == 0 || frame_began_ > deadline) return deadline;
  return std::max(deadline,
                  frame_began_ + wire_time(scanner_.promised_chars(), baud_) + kLineSlack);
}

bool Exchange::expire(Clock::time_point now, std::vector<Heard>& heard) {
  if (!awaiting_ || now < listen_until()) return false;
  const std::size_t promised = scanner_.promised_chars();
  std::vector<Scanned> cut;
  // Only a frame begun after the request can be a reply cut short.
  if (frame_began_ >= written_ && scanner_.cut(cut) > 0) {
    Heard& h = heard.emplace_back();
    h.scanned = std::move(cut.front());
    h.began = frame_began_;
    h.ended = now;
    h.promised_chars = promised;
    h.match = Match::kBad;
  }
  awaiting_ = false;
  const int settle_ms = settle_ms_ >= 0 ? settle_ms_ : timeout_ms_;
  settling_[request_.adr] = {request_.cid2, request_.cid1, request_end_,
                             now + std::chrono::milliseconds(settle_ms)};
  return true;
}

Clock::time_point Exchange::clear_at(unsigned char adr, Clock::time_point now) const {
  const auto settling = settling_.find(adr);
  const Clock::time_point line_clear = std::max(now, quiet_at_);
  return settling == settling_.end() ? line_clear : std::max(line_clear, settling->second.until);
}

}  // namespace yd1363
