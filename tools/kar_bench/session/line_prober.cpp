#include "tools/kar_bench/session/line_prober.h"

#include <unistd.h>

#include <algorithm>

#include "device/kar_codes.h"
#include "standin_host/decoded_reply.h"
#include "yd1363_line/frame_trace.h"
#include "standin_host/host_log.h"
#include "yd1363_line/tty.h"
#include "yd1363_line/wire_time.h"
#include "tools/common/hex_text.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/session/port_lock.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr int kSliceMs = 10;               // longest single wait, so that a stop is seen soon
constexpr std::size_t kQuietChars = 4;     // after a frame that is not the reply, another may follow
using yd1363::kLineSlack;
using yd1363::ms_between;

[[noreturn]] void line_failed(const std::string& port) {
  throw BenchError(ExitStatus::kPort, "port " + port + " failed");
}

std::string hex_cid2(int cid2) { return tools::hex_byte(static_cast<unsigned char>(cid2)); }

}  // namespace

const char kBeforeFirstNote[] =
    "a reply came before the first request and was dropped: a late reply to a command stopped "
    "before this one?";
const char kNeverQuietNote[] = "the line never went quiet";

LineProber::LineProber(const std::string& port, int baud, unsigned char ver, int reply_timeout_ms)
    : port_(port), baud_(baud), ver_(ver), exchange_(baud, reply_timeout_ms) {
  fd_ = yd1363::open_tty(port, baud);
  if (fd_ < 0) throw BenchError(ExitStatus::kPort, port_does_not_open(port));
  yd1363::discard_input(fd_);  // what came before is no answer to anything asked here
  exchange_.opened(Clock::now());  // nor is what is still on its way
}

LineProber::~LineProber() {
  if (fd_ >= 0) close(fd_);
}

void LineProber::hear(Hearing& heard, Clock::time_point until, bool asking) {
  std::string stray;  // bytes outside a frame, not yet dumped
  auto dump_stray = [&] {
    if (stray.empty()) return;
    yd1363::trace_frame("<- ", stray, "bytes that are no frame");
    stray.clear();
  };
  auto began = [&](Clock::time_point at) {
    if (asking && heard.first_ms < 0) heard.first_ms = ms_between(exchange_.request_end(), at);
  };
  const auto quiet = yd1363::wire_time(kQuietChars, baud_) + kLineSlack;
  auto take = [&](yd1363::Heard& h) {
    const yd1363::Scanned& s = h.scanned;
    const yd1363::Frame& f = s.frame;
    exchange_.match(h);
    const yd1363::Reading reading = yd1363::reading_of(h);
    switch (reading.meaning) {
      case yd1363::Meaning::kEcho:
        heard.echoed = true;
        yd1363::trace_frame("<- ", s.wire, reading.note);
        return;
      case yd1363::Meaning::kAnswer: {
        yd1363::trace_frame("<- ", s.wire);
        began(h.began);
        Answer answer;
        answer.decoded = standin::decoded_reply(f.cid2, f.info, -1, f.ver, f.adr, f.cid1);
        answer.first_ms = h.first_ms;
        answer.latency_ms = h.delay_ms;
        heard.reply = answer;
        return;
      }
      case yd1363::Meaning::kBeforeFirst:
        yd1363::trace_frame("<- ", s.wire, (std::string(reading.note) + ", dropped").c_str());
        ++heard.before_first;
        return;
      case yd1363::Meaning::kLate:
        yd1363::trace_frame("<- ", s.wire,
                            ("late reply to CID2 " + hex_cid2(h.request_cid2) + " of address " +
                             std::to_string(f.adr))
                                .c_str());
        heard.late.push_back({f.adr, h.request_cid2, h.first_ms, h.delay_ms});
        return;
      case yd1363::Meaning::kRepeat:
      case yd1363::Meaning::kNotTheReply:
      case yd1363::Meaning::kBad: break;
    }
    const bool repeat = reading.meaning == yd1363::Meaning::kRepeat;
    yd1363::trace_frame("<- ", s.wire, reading.note);
    began(h.began);
    heard.others.push_back({s.status, f, s.wire.size(), yd1363::length_promised(s.wire), repeat});
    until = std::max(until, h.ended + quiet);
  };

  std::vector<yd1363::Heard> found;
  unsigned char chunk[512];
  while (!heard.reply) {
    if (tools::stop_requested()) {
      heard.interrupted = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (asking) until = std::max(until, exchange_.listen_until());
    if (now >= until) break;
    const long left = ms_between(now, until) + 1;
    const int got = yd1363::read_tty(fd_, chunk, sizeof chunk,
                                      static_cast<int>(std::min<long>(left, kSliceMs)));
    if (got < 0) line_failed(port_);
    const Clock::time_point at = Clock::now();
    for (int i = 0; i < got && !heard.reply; ++i) {
      const unsigned char byte = chunk[i];
      if (exchange_.held_chars() == 0 && byte != static_cast<unsigned char>(yd1363::kSoi)) {
        found.clear();
        exchange_.feed(&byte, 1, at, found);  // no frame: but the line is not quiet
        began(at);
        stray.push_back(static_cast<char>(byte));
        ++heard.stray_bytes;
        until = std::max(until, at + quiet);
        continue;
      }
      if (byte == static_cast<unsigned char>(yd1363::kSoi)) dump_stray();
      found.clear();
      exchange_.feed(&byte, 1, at, found);
      for (yd1363::Heard& h : found) take(h);
    }
  }
  dump_stray();
}

Hearing LineProber::ask(unsigned address, unsigned char cid2,
                        const std::vector<unsigned char>& info, int first_ms) {
  Hearing heard;
  const auto adr = static_cast<unsigned char>(address);
  // An address that timed out is asked again once its late reply came or its settling ended;
  // any, once the line settled after the port opened (what comes then moves that on).
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point clear = exchange_.clear_at(adr, now);
    if (clear <= now) break;
    Hearing waited;
    hear(waited, clear, false);
    heard.late.insert(heard.late.end(), waited.late.begin(), waited.late.end());
    heard.before_first += waited.before_first;
    if ((heard.interrupted = waited.interrupted)) return heard;
  }
  if (!asked_) heard.never_quiet = exchange_.never_quiet();
  asked_ = true;
  const yd1363::Frame request{ver_, adr, kar::kCid1, cid2, info};
  const std::string sent = yd1363::encode(request);
  yd1363::trace_frame("-> ", sent);
  if (yd1363::write_tty(fd_, reinterpret_cast<const unsigned char*>(sent.data()), sent.size()) < 0)
    line_failed(port_);
  exchange_.configure(baud_, first_ms);
  exchange_.sent(request, sent, Clock::now());
  hear(heard, exchange_.listen_until(), true);
  if (heard.reply || heard.interrupted) return heard;
  std::vector<yd1363::Heard> cut;
  exchange_.expire(std::max(Clock::now(), exchange_.listen_until()), cut);
  for (const yd1363::Heard& h : cut) {
    yd1363::trace_frame("<- ", h.scanned.wire, "cut short");
    if (heard.first_ms < 0) heard.first_ms = ms_between(exchange_.request_end(), h.began);
    heard.others.push_back({yd1363::Status::kCutShort, {}, h.scanned.wire.size(),
                            h.promised_chars, false});
  }
  return heard;
}

Hearing LineProber::listen(int ms) {
  Hearing heard;
  hear(heard, Clock::now() + std::chrono::milliseconds(ms), false);
  return heard;
}

std::string heard_text(const Hearing& heard, unsigned address, int first_ms) {
  if (!heard.anything()) return "no reply within " + std::to_string(first_ms) + " ms";
  std::vector<std::string> parts;
  for (const OtherFrame& other : heard.others) {
    const yd1363::Frame& f = other.frame;
    std::string part;
    if (other.repeat)
      part = "a copy of the reply before";
    else if (other.status == yd1363::Status::kCutShort)
      part = "a frame cut short (" + std::to_string(other.chars) + " of the " +
             std::to_string(other.promised) + " characters its LENGTH promised, then silence)";
    else if (other.status == yd1363::Status::kLengthMismatch)
      part = "a frame whose LENGTH promises " + std::to_string(other.promised) +
             " characters where " + std::to_string(other.chars) + " came";
    else if (other.status == yd1363::Status::kBadForm)
      part = "a frame that is not well formed";
    else if (other.status == yd1363::Status::kTooLong)
      part = "a frame too long to be one";
    else if (other.status != yd1363::Status::kGood)
      part = std::string("a frame with a ") + yd1363::status_name(other.status);
    else if (f.cid1 != kar::kCid1)
      part = "a device of another type at address " + std::to_string(f.adr) + ", CID1 " +
             tools::hex_byte(f.cid1);
    else
      part = "a reply from address " + std::to_string(f.adr) + ", not " + std::to_string(address);
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
  }
  if (heard.stray_bytes > 0)
    parts.push_back(std::to_string(heard.stray_bytes) +
                    (heard.stray_bytes == 1 ? " byte that is no frame" : " bytes that are no frame"));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace bench
