// The host's side of one request at a time, without the plug-in: for finding units on a line
// and asking one of them each request once. It reads the line itself, so that it can tell
// when a reply began and what else came back (frames of another unit or equipment, frames
// that fail their checks, bytes that are no frame), which a device's codec drops unseen.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "yd1363_line/exchange.h"
#include "yd1363_line/yd1363_frame.h"

namespace bench {

// What came back to one request.
// The good reply to a request: from its address, for its CID1.
struct Answer {
  std::vector<unsigned char> decoded;  // the decoded reply as the plug-in reads it
  long first_ms = 0;    // from the request's end on the line to the reply's first character
  long latency_ms = 0;  // from the request's end on the line to the reply's last character,
                        // what a reply time-out is compared with
};

// A frame that came back and is not the good reply (the echo of the request aside).
struct OtherFrame {
  yd1363::Status status = yd1363::Status::kGood;
  yd1363::Frame frame;        // as yd1363::decode() left it
  std::size_t chars = 0;      // its characters, SOI to EOI or as far as it came
  std::size_t promised = 0;   // kCutShort, kLengthMismatch: those its LENGTH promised
  bool repeat = false;        // a copy of the reply to the request before
};

// The reply of an address asked before, come after its time-out.
struct LateAnswer {
  unsigned address = 0;
  int cid2 = -1;        // the request it answered
  long first_ms = 0;    // from that request's end on the line to the reply's first character
  long latency_ms = 0;  // and to its last one
};

// Everything that came back to one request, in line order.
struct Hearing {
  std::optional<Answer> reply;
  std::vector<OtherFrame> others;
  std::vector<LateAnswer> late;  // late replies of addresses asked before: none of this one's
  std::size_t stray_bytes = 0;  // bytes outside any frame
  bool echoed = false;          // the line sent the request back first
  long first_ms = -1;           // the first character that was not the echo; -1: none came
  bool interrupted = false;     // SIGINT or SIGTERM ended the wait
  // While the line settled after it opened, before the first request: frames dropped, and
  // whether the line never went quiet.
  std::size_t before_first = 0;
  bool never_quiet = false;

  // Anything at all came back besides the echo.
  bool anything() const { return first_ms >= 0; }
};

// The notes of what the line's settling after the port opened heard.
extern const char kBeforeFirstNote[];  // a frame came and was dropped
extern const char kNeverQuietNote[];   // bytes kept coming; the run went on regardless

class LineProber {
 public:
  // Opens port at baud for requests with the given VER. Throws BenchError(kPort) when it
  // does not open (with a hint for a port the user may not open). The first request waits
  // until the line was quiet for reply_timeout_ms and a request's characters.
  LineProber(const std::string& port, int baud, unsigned char ver, int reply_timeout_ms);
  ~LineProber();
  LineProber(const LineProber&) = delete;
  LineProber& operator=(const LineProber&) = delete;

  // Sends one request (CID1 kar::kCid1) to address and listens: a reply must begin within
  // first_ms of the request's end on the line (its characters at the baud, 10 bits each, as
  // a pseudo-terminal tells no end of transmission), and each frame begun is then read to its
  // end for as long as the line takes to carry it. Listening ends at the good reply, at
  // silence, or at a stop signal. An address that timed out is asked again only once it
  // settled (yd1363_line/exchange.h): its late reply came, or the settling time passed; the
  // first request, once the line settled after the port opened.
  // Throws BenchError(kPort) when the line fails.
  Hearing ask(unsigned address, unsigned char cid2, const std::vector<unsigned char>& info,
              int first_ms);
  // Hears the line for ms without asking: the late replies of addresses asked before.
  Hearing listen(int ms);
  // How long after its time-out a frame from an address is still its late reply; by default
  // the time-out of its request.
  void set_settle_ms(int ms) { exchange_.set_settle_ms(ms); }

 private:
  using Clock = std::chrono::steady_clock;
  // Reads the line into heard until `until` (moved on by what comes), the good reply or a stop.
  void hear(Hearing& heard, Clock::time_point until, bool asking);

  std::string port_;
  int baud_;
  unsigned char ver_;
  int fd_ = -1;
  yd1363::Exchange exchange_;
  bool asked_ = false;  // a request went out since the port opened
};

// What came back, in words, when it is not the good reply: "a device of another type at
// address 1, CID1 0x61", "a reply from address 2, not 1", "a frame with a bad CHKSUM",
// "7 bytes that are no frame", joined by "; "; "no reply within N ms" when nothing came.
std::string heard_text(const Hearing& heard, unsigned address, int first_ms);

}  // namespace bench
