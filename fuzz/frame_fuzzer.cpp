// Fuzz target: the stand-in host's frame decoder. Any byte stream goes to process(), once whole
// and once cut into pieces at any places, each on a fresh codec. Both must hand on exactly what
// the codec's contract says (fuzz/frame_model.h, worked out without the codec's code): every
// good reply once and in line order, never the echo of the request just sent, on a line only
// this unit's reply, and one process_error() per bad frame, with the codec's counts to match;
// every reply's buffer must hold the whole INFO.
//
// Input: a flags byte, the CID2 and the address it calls for, the cut places (16 bits each,
// taken modulo the stream's length + 1), then the stream. The flags:
//   bits 0-2  the number of cuts
//   bit 3     a request has just gone out: its CID2 is the next byte (the stream may carry its
//             echo)
//   bit 5     with bit 3: the device is on a line that awaits the request's reply; its address
//             is the next byte
//   bit 4     the stream is built from pieces, see build_stream()
#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/frame_model.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/pmbus_protocol.h"
#include "standin_host/codec_state.h"
#include "standin_host/decoded_reply.h"
#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "standin_host/port.h"
#include "standin_host/shared_line.h"

namespace {

constexpr unsigned kMaxLengthId = 0x0FFF;  // LENID has 12 bits

// A device that keeps every decoded reply it is handed.
class Probe : public PMBusProtocol {
 public:
  int process_payload() override {
    FUZZ_CHECK(reply != nullptr);
    const unsigned length = pmbus_reply::info_length(reply);
    FUZZ_CHECK(length <= kMaxLengthId && length % 2 == 0);
    replies.emplace_back(reply, reply + standin::kReplyHeader + length / 2);
    return 0;
  }
  int process_error() override {
    ++errors;
    return PMBusProtocol::process_error();
  }
  int LoadFromCache(const unsigned char*, int) override { return 0; }
  void RoundDone() override {}

  // What write_pmbus_cmd() leaves of a request it sent: its line text, for the echo, and on a
  // line the request sent the host's way, its exchange awaiting the reply.
  void sent(const std::string& wire) {
    codec_->last_sent = wire;
    if (!port_->line) return;
    yd1363::Frame frame;
    yd1363::decode(wire, frame);
    FUZZ_CHECK(standin::request(*port_, frame, wire) == static_cast<int>(wire.size()));
    FUZZ_CHECK(port_->awaiting_reply());
  }
  // Puts the probe at address adr on a line of its own, for the request sent next. The line is
  // /dev/null: the request goes nowhere and nothing is read from it; the codec only tells a
  // device on a line.
  void await_reply_on_line(unsigned char adr) {
    address_ = adr;
    auto line = std::make_shared<standin::SharedLine>();
    line->fd = open("/dev/null", O_RDWR | O_CLOEXEC);  // closed when the probe leaves the line
    FUZZ_CHECK(line->fd >= 0);
    standin::attach(*port_, line);
  }

  std::vector<std::vector<unsigned char>> replies;
  int errors = 0;
};

// A stream of pieces, each a tag byte and its fields, so that runs reach good frames (whose
// checksums random bytes rarely get right) as easily as noise:
//   0  noise: a count byte, then that many bytes as they are
//   1  a good frame: VER ADR CID1 RTN, an INFO count byte, the INFO bytes
//   2  the echo of the request (nothing when none went out)
//   3  a good frame as in 1 with one character changed: a position (16 bits) and an XOR byte
std::string build_stream(FuzzInput& in, const std::string& request) {
  std::string stream;
  while (!in.empty()) {
    const uint8_t tag = in.u8() % 4;
    if (tag == 0) {
      const std::vector<uint8_t> noise = in.bytes(in.u8());
      stream.append(noise.begin(), noise.end());
    } else if (tag == 2) {
      stream += request;
    } else {
      const uint8_t ver = in.u8(), adr = in.u8(), cid1 = in.u8(), rtn = in.u8();
      std::string frame = frame_model::frame_text(ver, adr, cid1, rtn, in.bytes(in.u8()));
      if (tag == 3) {
        const size_t at = in.u16() % frame.size();
        frame[at] = static_cast<char>(frame[at] ^ (in.u8() | 1));
      }
      stream += frame;
    }
  }
  return stream;
}

// Feeds one piece of the stream through an exactly sized copy, so that a read past it is an
// ASan report.
void feed(Probe& probe, const std::vector<uint8_t>& stream, size_t from, size_t to) {
  const size_t len = to - from;
  std::unique_ptr<unsigned char[]> piece(new unsigned char[len]);
  if (len > 0) std::memcpy(piece.get(), stream.data() + from, len);
  const int consumed =
      no_exception([&] { return probe.process(piece.get(), static_cast<unsigned>(len)); });
  FUZZ_CHECK(consumed >= 0 && static_cast<size_t>(consumed) <= len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  standin::host().recording = false;  // the probe keeps what the checks read
  FuzzInput in(data, size);
  const uint8_t flags = in.u8();
  Probe whole;
  Probe pieces;
  constexpr unsigned char kCid1 = 0x60;
  const uint8_t cid2 = (flags & 0x08) ? in.u8() : 0;
  frame_model::Line line;
  line.open = (flags & 0x28) == 0x28;
  line.cid1 = kCid1;
  if (line.open) {
    line.adr = in.u8();
    whole.await_reply_on_line(line.adr);
    pieces.await_reply_on_line(line.adr);
  }
  std::string request;
  if (flags & 0x08) {
    request = frame_model::frame_text(whole.protocol_version_, line.adr, kCid1, cid2, {});
    whole.sent(request);
    pieces.sent(request);
  }
  std::vector<size_t> cuts(flags & 0x07);
  for (size_t& cut : cuts) cut = in.u16();
  std::vector<uint8_t> stream;
  if (flags & 0x10) {
    const std::string built = build_stream(in, request);
    stream.assign(built.begin(), built.end());
  } else {
    stream = in.rest();
  }
  for (size_t& cut : cuts) cut %= stream.size() + 1;
  std::sort(cuts.begin(), cuts.end());

  feed(whole, stream, 0, stream.size());
  size_t from = 0;
  for (const size_t cut : cuts) {
    feed(pieces, stream, from, cut);
    from = cut;
  }
  feed(pieces, stream, from, stream.size());

  const frame_model::Expectation expected =
      frame_model::expect(std::string(stream.begin(), stream.end()), request, line);
  for (const Probe* probe : {&whole, &pieces}) {
    FUZZ_CHECK(probe->replies == expected.replies);
    FUZZ_CHECK(probe->errors == expected.errors);
    const standin::LineCounts counts = standin::line_counts(*probe);
    FUZZ_CHECK(counts.failed_checks == static_cast<unsigned long>(expected.errors));
    FUZZ_CHECK(counts.other_address == expected.other_address);
    FUZZ_CHECK(counts.other_cid1 == expected.other_cid1);
    FUZZ_CHECK(counts.replies == expected.replies.size());
    FUZZ_CHECK(counts.echoes == expected.echoes);
    FUZZ_CHECK(counts.repeats == expected.repeats);
    FUZZ_CHECK(counts.length_mismatches == expected.length_mismatches);
  }
  return 0;
}
