/*
 * Sends one request on a serial line and sorts what comes back into the reply, an echo of the
 * request, other frames and stray bytes. Bytes are fed to the scanner one at a time, while a copy
 * of the frame in progress is kept beside it to work out how long that frame still needs. The
 * deadline starts as the caller's wait for a first sign and is only moved later as things arrive.
 * The result goes to the caller as a Heard, which can also be put into words for a message.
 */
#include "tools/bench_runner/line_prober.h"

#include <unistd.h>

#include <algorithm>

#include "device/kar_codes.h"
#include "standin_host/decoded_reply.h"
#include "yd1363_line/frame_trace.h"
#include "standin_host/host_log.h"
#include "yd1363_line/tty.h"
#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/port_lock.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr int kSliceMs = 10;               // longest single wait, so that a stop is seen soon
// 1 character of SOI and 2 each for VER, ADR, CID1 and CID2 make 9; the 4 digits of LENGTH end at
// 13.
constexpr std::size_t kLengthEnd = 13;     // SOI and the header: LENGTH is known from here
constexpr std::size_t kLengthAt = 9;       // SOI VER ADR CID1 CID2, then LENGTH
constexpr std::size_t kQuietChars = 4;     // after a frame that is not the reply, another may follow
// What a line adds to its characters' own time: a USB adapter hands bytes on every 16 ms,
// and the machine may be busy.
constexpr auto kLineSlack = std::chrono::milliseconds(50);

// Never negative: a byte that arrives before the estimated end of the request counts as 0 ms.
long ms_between(std::chrono::steady_clock::time_point from,
                std::chrono::steady_clock::time_point to) {
  return std::max<long>(
      0, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count()));
}

// The characters a frame will have, from what came of it so far: its LENGTH once the header
// is in, else the least a frame has.
std::size_t expected_chars(const std::string& so_far) {
  if (so_far.size() < kLengthEnd) return yd1363::kFrameOverheadChars;
  unsigned length = 0;
  for (std::size_t i = kLengthAt; i < kLengthEnd; ++i) {
    const char c = so_far[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // A damaged LENGTH says nothing about the size, so the least is assumed.
    if (digit < 0) return yd1363::kFrameOverheadChars;
    length = length << 4 | static_cast<unsigned>(digit);
  }
  // The top digit of LENGTH is its checksum and is masked off: E002 announces 2 characters of INFO
  // on top of the fixed ones.
  return yd1363::kFrameOverheadChars + (length & yd1363::kLenidMask);
}

[[noreturn]] void line_failed(const std::string& port) {
  throw BenchError(ExitStatus::kPort, "port " + port + " failed");
}

}  // namespace

LineProber::LineProber(const std::string& port, int baud, unsigned char ver)
    : port_(port), baud_(baud), ver_(ver) {
  fd_ = yd1363::open_tty(port, baud);
  if (fd_ < 0) throw BenchError(ExitStatus::kPort, port_does_not_open(port));
}

LineProber::~LineProber() {
  if (fd_ >= 0) close(fd_);
}

// Divided as double, since whole numbers would give 0 seconds for anything shorter than a second.
LineProber::Clock::duration LineProber::wire_time(std::size_t chars) const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(chars * yd1363::kBitsPerCharacter) / static_cast<double>(baud_)));
}

Heard LineProber::ask(unsigned address, unsigned char cid2,
                      const std::vector<unsigned char>& info, int first_ms) {
  const yd1363::Frame request{ver_, static_cast<unsigned char>(address), kar::kCid1, cid2, info};
  const std::string sent = yd1363::encode(request);
  yd1363::discard_input(fd_);  // what came before the request is no answer to it
  yd1363::trace_frame("-> ", sent);
  if (yd1363::write_tty(fd_, reinterpret_cast<const unsigned char*>(sent.data()), sent.size()) < 0)
    line_failed(port_);
  // An estimate of when the last character of the request has left; the wait and all reported
  // times count from here, so the request's own length does not use up first_ms.
  const Clock::time_point on_line = Clock::now() + wire_time(sent.size());

  Heard heard;
  yd1363::Scanner scanner;
  std::vector<yd1363::Scanned> found;
  std::string frame_so_far;  // the frame in progress as it came, to know its length
  bool in_frame = false;
  Clock::time_point frame_began{};
  std::string stray;  // bytes outside a frame, not yet dumped
  Clock::time_point until = on_line + std::chrono::milliseconds(first_ms);
  // Keeps the first sign of life only; later calls change nothing.
  auto began = [&](Clock::time_point at) {
    if (heard.first_ms < 0) heard.first_ms = ms_between(on_line, at);
  };
  auto dump_stray = [&] {
    if (stray.empty()) return;
    yd1363::trace_frame("<- ", stray, "bytes that are no frame");
    stray.clear();
  };
  // Sorts one finished frame. The first frame identical to the request is its echo, as on a line
  // that hears its own sender, and does not count as a sign of a device. A good frame with the
  // asked address and CID1 is the reply and ends both loops. Anything else is noted, and the wait
  // goes on a little in case the reply follows.
  auto take = [&](const yd1363::Scanned& scanned, Clock::time_point at) {
    if (scanned.wire == sent && !heard.echoed) {
      heard.echoed = true;
      yd1363::trace_frame("<- ", scanned.wire, "echo");
      return;
    }
    began(frame_began);
    const yd1363::Frame& f = scanned.frame;
    const bool good = scanned.status == yd1363::Status::kGood;
    // CID2 is not compared, because in a reply that place holds the return code.
    if (good && f.adr == request.adr && f.cid1 == request.cid1) {
      yd1363::trace_frame("<- ", scanned.wire);
      Answer answer;
      answer.decoded = standin::decoded_reply(f.cid2, f.info, -1, f.ver, f.adr, f.cid1);
      answer.first_ms = ms_between(on_line, frame_began);
      answer.latency_ms = ms_between(on_line, at);
      heard.reply = answer;
      return;
    }
    yd1363::trace_frame("<- ", scanned.wire,
                         !good                  ? yd1363::status_name(scanned.status)
                         : f.adr != request.adr ? "another address"
                                                : "another CID1");
    heard.others.push_back({scanned.status, f});
    // max, so that a frame arriving early does not shorten the wait the caller asked for.
    until = std::max(until, at + wire_time(kQuietChars) + kLineSlack);
  };

  unsigned char chunk[512];
  while (!heard.reply) {
    if (tools::stop_requested()) {
      heard.interrupted = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    // ms_between rounds down, so 0.4 ms left would become a wait of 0 and the loop would spin;
    // with 1 added it waits 1 ms.
    const long left = ms_between(now, until) + 1;
    const int got = yd1363::read_tty(fd_, chunk, sizeof chunk,
                                      static_cast<int>(std::min<long>(left, kSliceMs)));
    if (got < 0) line_failed(port_);
    const Clock::time_point at = Clock::now();
    // All bytes of one read share the same time, so the times are as coarse as the reads.
    for (int i = 0; i < got && !heard.reply; ++i) {
      const unsigned char byte = chunk[i];
      found.clear();
      scanner.feed(&byte, 1, found);
      // Comes before the SOI test: take uses frame_began, which a new SOI overwrites, and a
      // scanner may report the old frame on that very byte.
      for (const yd1363::Scanned& scanned : found) take(scanned, at);
      if (byte == static_cast<unsigned char>(yd1363::kSoi)) {
        dump_stray();
        in_frame = true;
        frame_so_far.assign(1, yd1363::kSoi);
        frame_began = at;
      } else if (!found.empty()) {
        in_frame = false;
      } else if (in_frame) {
        frame_so_far.push_back(static_cast<char>(byte));
      } else {
        // A stray byte counts as a sign of life, unlike the start of a frame, which may yet prove
        // to be the echo.
        began(at);
        stray.push_back(static_cast<char>(byte));
        ++heard.stray_bytes;
        until = std::max(until, at + wire_time(kQuietChars) + kLineSlack);
      }
      // Worked out anew at each byte: the least frame length at first, the true one once LENGTH is
      // in. Without it a long reply that began just before the deadline would be cut off.
      if (in_frame)  // a frame begun is read to its end, as long as the line takes for it
        until = std::max(until, frame_began + wire_time(expected_chars(frame_so_far)) + kLineSlack);
    }
  }
  dump_stray();
  // A fragment that matches the start of the request is an unfinished echo and is not reported as
  // another frame.
  if (in_frame && !heard.reply && frame_so_far != sent.substr(0, frame_so_far.size())) {
    began(frame_began);  // a frame that never ended
    yd1363::trace_frame("<- ", frame_so_far, "cut short");
    heard.others.push_back({yd1363::Status::kBadForm, {}});
  }
  return heard;
}

std::string heard_text(const Heard& heard, unsigned address, int first_ms) {
  if (!heard.anything()) return "no reply within " + std::to_string(first_ms) + " ms";
  std::vector<std::string> parts;
  for (const OtherFrame& other : heard.others) {
    const yd1363::Frame& f = other.frame;
    std::string part;
    // The status is judged first, since address and CID1 mean something only in a good frame. The
    // last branch can speak of another address because a good frame with the asked address and
    // CID1 was taken as the reply.
    if (other.status == yd1363::Status::kBadForm)
      part = "a frame that is not well formed";
    else if (other.status == yd1363::Status::kTooLong)
      part = "a frame too long to be one";
    else if (other.status != yd1363::Status::kGood)
      part = std::string("a frame with a ") + yd1363::status_name(other.status);
    else if (f.cid1 != kar::kCid1)
      part = "a device of another type at address " + std::to_string(f.adr) + ", CID1 " +
             standin::hex(f.cid1);
    else
      part = "a reply from address " + std::to_string(f.adr) + ", not " + std::to_string(address);
    // Equal findings are named once, so three replies from address 5 give a single phrase.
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
