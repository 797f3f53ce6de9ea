// One request and its reply on a serial line, as the host's side carries it: the request goes
// out, the line is heard until a deadline (the request's own characters, then the turnaround),
// every frame that comes is told apart from the reply (the echo, another unit's, a repeat of
// the reply just taken, the late reply of a request that timed out), and after a time-out the
// address settles before it is asked again. Pure: the caller moves the bytes and tells the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "yd1363_line/wire_time.h"
#include "yd1363_line/yd1363_frame.h"

namespace yd1363 {

using Clock = std::chrono::steady_clock;

// What a frame that came is, to the request out.
enum class Match {
  kReply,         // good, from the request's address, for its CID1: its answer
  kEcho,          // the request itself, sent back by a line that echoes
  kRepeat,        // a copy of the reply just taken, begun within a reply time-out of its end,
                  // unless the request out is the one it answered
  kLate,          // good, from an address whose request timed out and is settling: its reply
  kOtherAddress,  // good, from another address than the request's
  kOtherCid1,     // good, from the request's address, for another CID1
  kUnasked,       // good, while no request awaits a reply, or come before the request went out
  kBeforeFirst,   // heard while the line settled after it opened, good or not: an answer to
                  // nothing of this run (the late reply to a command stopped before it, say)
  kBad,           // failed its checks, was cut short or too long: the scanned status says how
};

// "reply", "echo", "repeat", "late reply", "another address", "another CID1", "no reply
// awaited", "bad": for the frame trace.
const char* match_name(Match match);

// A frame heard on the line and what it is.
struct Heard {
  Scanned scanned;
  Clock::time_point began;  // when its SOI came
  Clock::time_point ended;  // when its last character came (for a cut frame: the deadline)
  std::size_t promised_chars = 0;  // for kCutShort, the characters its LENGTH promised
  Match match = Match::kBad;
  // kReply, kRepeat, kLate: the CID2 of the request it answers, and from that request's end on
  // the line (for kRepeat: from the end of the reply it copies) to this frame's end and to its
  // first character.
  int request_cid2 = -1;
  long delay_ms = 0;
  long first_ms = 0;
};

// What a matched frame means to the side that asked. The stand-in host and kar-bench's prober
// read it alike; each counts it, and words the repeat and the late reply, its own way.
enum class Meaning {
  kAnswer,       // the reply: handed on
  kEcho,         // the request itself, the line's doing: dropped
  kRepeat,       // a copy of the reply taken before: dropped, a fact of the unit that sent it
  kLate,         // the reply of a request that timed out: dropped, a fact of its unit
  kNotTheReply,  // good, but not the reply: another address or CID1, or no reply awaited
  kBeforeFirst,  // heard while the line settled after it opened: an answer to nothing of this run
  kBad,          // failed its checks or was cut short: the scanned status says how
};

struct Reading {
  Meaning meaning;
  // For the frame trace: none for the reply, how a bad frame failed, else match_name().
  const char* note;
};

// What h, once matched, means.
Reading reading_of(const Heard& h);

class Exchange {
 public:
  // A line at baud (0: taken as instant) whose replies are due reply_timeout_ms after their
  // request's end on the line.
  explicit Exchange(long baud = 0, int reply_timeout_ms = kDefaultReplyTimeoutMs);
  void configure(long baud, int reply_timeout_ms);
  int reply_timeout_ms() const { return timeout_ms_; }
  // How long after a time-out a frame from that address is still its late reply, and the
  // address waits for it; the reply time-out unless set.
  void set_settle_ms(int settle_ms) { settle_ms_ = settle_ms; }

  // The port opened (or opened again) at `at`: nothing is to be sent until the line has been
  // quiet for a reply time-out plus a request's characters, so that the reply to a request of
  // an earlier run is not taken for the answer to this one's. Bytes that keep coming move the
  // end on, up to three such windows after the opening.
  void opened(Clock::time_point at);
  // The line still settles after the opening: nothing may go out yet (clear_at() says till when).
  bool line_settling(Clock::time_point now) const { return now < quiet_at_; }
  // The line did not go quiet within the three windows: the run goes on regardless.
  bool never_quiet() const { return never_quiet_; }

  // The request (wire its text) was written whole at `at`; its reply is now awaited.
  void sent(const Frame& request, const std::string& wire, Clock::time_point at);
  // The line's unread input was thrown away: a frame held unfinished is forgotten.
  void discard() { scanner_.reset(); }
  // Scans len bytes that came at `at` and appends the frames they complete to heard, not yet
  // matched (match() them in order: a reply taken may send the next request).
  void feed(const unsigned char* data, std::size_t len, Clock::time_point at,
            std::vector<Heard>& heard);
  // Says what h is and keeps what follows from it: a reply ends the wait, a late reply ends
  // its address's settling.
  Match match(Heard& h);

  bool awaiting() const { return awaiting_; }
  // The address of the request out or last sent.
  unsigned char request_adr() const { return request_.adr; }
  // Until when to hear the line for the awaited reply: the request's end on the line plus the
  // reply time-out; a frame begun by then is heard to the end its LENGTH promises.
  Clock::time_point listen_until() const;
  // Once listen_until() passed with no reply: a frame held is cut (appended to heard, kBad,
  // kCutShort), the wait ends and the request's address settles. Returns true when it did so.
  bool expire(Clock::time_point now, std::vector<Heard>& heard);
  // The wait ends without a time-out (the host gave the request up): nothing settles.
  void abandon() { awaiting_ = false; }
  // When a request to adr may go out: at once, or at the end of its settling or the line's.
  Clock::time_point clear_at(unsigned char adr, Clock::time_point now) const;
  // The characters of a frame held unfinished; 0: none.
  std::size_t held_chars() const { return scanner_.held_chars(); }
  // When the request out or last sent was all on the line.
  Clock::time_point request_end() const { return request_end_; }

 private:
  struct Settling {
    int request_cid2;
    unsigned char cid1;
    Clock::time_point request_end;  // the request's end on the line
    Clock::time_point until;        // the end of its settling
  };

  long baud_;
  int timeout_ms_;
  int settle_ms_ = -1;
  Scanner scanner_;
  Clock::time_point frame_began_{};  // of the frame the scanner holds

  Frame request_;
  std::string request_wire_;
  Clock::time_point written_{};      // when the request was written
  Clock::time_point request_end_{};  // and when it was all on the line
  bool awaiting_ = false;
  bool echo_due_ = false;

  std::string last_reply_;  // the wire of the reply just taken, empty: none with INFO
  int last_reply_cid2_ = -1;
  std::string last_reply_request_;  // the request it answered
  Clock::time_point last_reply_end_{};

  std::map<unsigned char, Settling> settling_;  // addresses whose request timed out

  Clock::time_point opened_at_{};  // when the port opened
  Clock::time_point quiet_at_{};   // when the line will have been quiet long enough after it
  bool never_quiet_ = false;
};

}  // namespace yd1363
