// Fuzz target: the stand-in host's frame decoder. Any byte stream goes to process(), once whole
// and once cut into pieces at any places, each on a fresh codec. Both must hand the same decoded
// replies to process_payload() and the same number of bad frames to process_error(); every
// decoded reply must be a well-formed frame of the stream (encoded again here by the frame rules
// and found in it byte for byte), its LENGTH an even count of INFO characters below 4096, and its
// buffer must hold the whole INFO.
//
// Input: a flags byte (bits 0-2: the number of cuts; bit 3: a request has just gone out, its CID2
// the next byte, so that the stream can carry its echo), the cut places (16 bits each, taken
// modulo the stream's length + 1), then the stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/pmbus_protocol.h"
#include "standin_host/codec_state.h"
#include "standin_host/decoded_reply.h"
#include "standin_host/host_log.h"
#include "standin_host/yd1363_frame.h"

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

  std::vector<std::vector<unsigned char>> replies;
  int errors = 0;
};

void append_hex(std::string& text, unsigned value, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  text += buf;
}

// The frame on the line that decodes to the reply buffer `decoded`.
std::string frame_of(const std::vector<unsigned char>& decoded) {
  const unsigned length_id = decoded[4] | (decoded[5] << 8);
  const unsigned nibbles = (length_id & 0xF) + ((length_id >> 4) & 0xF) + ((length_id >> 8) & 0xF);
  const unsigned length = ((((~nibbles) + 1) & 0xF) << 12) | length_id;
  std::string body;
  for (int i = 0; i < 4; ++i) append_hex(body, decoded[i], 2);
  append_hex(body, length, 4);
  for (size_t i = standin::kReplyHeader; i < decoded.size(); ++i) append_hex(body, decoded[i], 2);
  unsigned sum = 0;
  for (const char c : body) sum += static_cast<unsigned char>(c);
  std::string frame = "~" + body;
  append_hex(frame, ((~sum) + 1) & 0xFFFF, 4);
  return frame + "\r";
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
  const uint8_t request = (flags & 0x08) ? in.u8() : 0;
  std::vector<size_t> cuts(flags & 0x07);
  for (size_t& cut : cuts) cut = in.u16();
  const std::vector<uint8_t> stream = in.rest();
  for (size_t& cut : cuts) cut %= stream.size() + 1;
  std::sort(cuts.begin(), cuts.end());

  Probe whole;
  Probe pieces;
  if (flags & 0x08) {
    // What write_pmbus_cmd() keeps of a request sent on an open port; the fuzz run has none.
    const std::string sent = yd1363::encode(
        {whole.protocol_version_, static_cast<unsigned char>(whole.address_), 0x60, request, {}});
    whole.codec_->last_sent = sent;
    pieces.codec_->last_sent = sent;
  }
  feed(whole, stream, 0, stream.size());
  size_t from = 0;
  for (const size_t cut : cuts) {
    feed(pieces, stream, from, cut);
    from = cut;
  }
  feed(pieces, stream, from, stream.size());

  FUZZ_CHECK(whole.replies == pieces.replies);
  FUZZ_CHECK(whole.errors == pieces.errors);
  const std::string line(stream.begin(), stream.end());
  for (const auto& decoded : whole.replies)
    FUZZ_CHECK(line.find(frame_of(decoded)) != std::string::npos);
  return 0;
}
