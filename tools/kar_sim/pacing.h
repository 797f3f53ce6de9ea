// kar-sim's pacing: when a request has come whole, and when each character of the replies goes
// out, as a line at its speed carries them (yd1363_line/wire_time.h). The clock is the caller's.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "tools/kar_sim/sim_server.h"

namespace sim {

using SimClock = std::chrono::steady_clock;

// The request coming in: when its first character came and how many came, up to the frame's
// end. A UART hands a request over in pieces, so the chunk that ends it is no measure of it.
class RequestArrival {
 public:
  // Takes a chunk that came at now; ended() then tells whether it ended a request.
  void take(const unsigned char* data, std::size_t len, SimClock::time_point now);
  bool ended() const { return ended_; }
  // Of the latest request that ended: its first character's arrival, its length.
  SimClock::time_point first() const { return ended_first_; }
  std::size_t chars() const { return ended_chars_; }

 private:
  SimClock::time_point first_{};
  std::size_t chars_ = 0;
  bool ended_ = false;
  SimClock::time_point ended_first_{};
  std::size_t ended_chars_ = 0;
};

// The replies on their way. With pacing a reply starts once the whole request has crossed the
// line at the baud, counted from its first character, and not before its last character came
// (nor before the reply ahead of it is through), and goes out a character at a time as the
// line would carry it, so that a host sees its first character first; a late reply starts its
// delay after that. Without pacing each goes out whole when it is due.
class Outbox {
 public:
  explicit Outbox(bool pace) : pace_(pace) {}

  // replies: those to the request that came from first to now, request_chars long, on a line
  // at baud.
  void add(std::vector<Reply> replies, SimClock::time_point first, SimClock::time_point now,
           std::size_t request_chars, int baud);
  // Milliseconds from now until the next character is due, at most cap.
  int wait_ms(int cap, SimClock::time_point now) const;
  // The characters due by now, in line order; each is handed out once.
  std::string take_due(SimClock::time_point now);

 private:
  struct Pending {
    SimClock::time_point start;
    SimClock::duration per_char;  // a character's time on the line at its request's speed
    std::string wire;
    std::size_t sent;  // characters handed out so far
  };
  // When the next character of reply is all on the line (its start without pacing).
  SimClock::time_point due(const Pending& reply) const;

  bool pace_;
  std::deque<Pending> queue_;
  SimClock::time_point line_free_{};
};

}  // namespace sim
