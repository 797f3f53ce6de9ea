// The YD/T 1363.3 codec of the stand-in host: requests go out through SendData(), bytes come
// in through process(); the frame itself is yd1363_frame.h's.
#include "host/pmbus_protocol.h"

#include <string>

#include "standin_host/codec_state.h"
#include "standin_host/decoded_reply.h"
#include "standin_host/host_log.h"
#include "standin_host/port.h"
#include "standin_host/shared_line.h"
#include "yd1363_line/frame_trace.h"
#include "yd1363_line/tty.h"

using standin::host;
using standin::record;

namespace {
constexpr std::size_t kKeptDelays = 64;
}

PMBusProtocol::PMBusProtocol() : codec_(new Codec) {}

PMBusProtocol::~PMBusProtocol() {
  if (host().recording) record(this, standin::CodecDestroyed{});
}

int PMBusProtocol::InitSetting(const Json::Value& settings) {
  if (host().recording) record(this, standin::SettingsHandedOn{settings});
  return host().answers.init_setting;
}

namespace standin {

namespace {

// The codec of the unit at adr on line; null when none is.
PMBusProtocol::Codec* codec_at(SharedLine& line, unsigned char adr) {
  for (SMDSPDevice::Port* port : line.ports)
    if ((port->device.address_ & 0xFF) == adr)
      if (auto* protocol = dynamic_cast<PMBusProtocol*>(&port->device)) return protocol->codec_.get();
  return nullptr;
}

std::string hex_cid2(int cid2) { return hex(static_cast<unsigned char>(cid2)); }

}  // namespace

void take_dropped(SharedLine& line, SMDSPDevice& receiver, const yd1363::Heard& h) {
  const yd1363::Scanned& s = h.scanned;
  PMBusProtocol::Codec* own = dynamic_cast<PMBusProtocol&>(receiver).codec_.get();
  PMBusProtocol::Codec* of_adr = codec_at(line, s.frame.adr);
  LineCounts& counts = (of_adr != nullptr ? of_adr : own)->counts;
  LineCounts& mine = own->counts;
  const yd1363::Reading reading = yd1363::reading_of(h);
  const std::string dropped = std::string(reading.note ? reading.note : "") + ", dropped";
  switch (reading.meaning) {
    case yd1363::Meaning::kEcho:
      yd1363::trace_frame("<- ", s.wire, reading.note);
      ++mine.echoes;
      return;
    case yd1363::Meaning::kRepeat:
      yd1363::trace_frame(
          "<- ", s.wire,
          ("repeat of the reply to CID2 " + hex_cid2(h.request_cid2) + ", dropped").c_str());
      ++counts.repeats;
      counts.repeat_cid2 = h.request_cid2;
      return;
    case yd1363::Meaning::kLate:
      yd1363::trace_frame("<- ", s.wire,
                          ("late reply to CID2 " + hex_cid2(h.request_cid2) + ", " +
                           std::to_string(h.delay_ms) + " ms, dropped")
                              .c_str());
      ++counts.late_replies;
      counts.late_cid2 = h.request_cid2;
      counts.late_ms = h.delay_ms;
      return;
    case yd1363::Meaning::kNotTheReply:
      // Nothing awaited: not the unit's fault, only dropped.
      if (h.match == yd1363::Match::kUnasked) {
        yd1363::trace_frame("<- ", s.wire, dropped.c_str());
        return;
      }
      yd1363::trace_frame("<- ", s.wire, reading.note);
      ++(h.match == yd1363::Match::kOtherAddress ? mine.other_address : mine.other_cid1);
      return;
    case yd1363::Meaning::kBeforeFirst:
      yd1363::trace_frame("<- ", s.wire, dropped.c_str());
      ++mine.before_first;
      return;
    case yd1363::Meaning::kAnswer: return;
    case yd1363::Meaning::kBad: break;
  }
  yd1363::trace_frame("<- ", s.wire, reading.note);
  if (s.status == yd1363::Status::kCutShort) {
    ++mine.cut_short;
    mine.cut_chars = s.wire.size();
    mine.cut_promised = h.promised_chars;
    return;
  }
  ++mine.failed_checks;
  if (s.status == yd1363::Status::kLengthMismatch) {
    ++mine.length_mismatches;
    mine.mismatch_chars = s.wire.size();
    mine.mismatch_promised = yd1363::length_promised(s.wire);
  }
}

}  // namespace standin

// Takes len bytes as they came from the line. Each good frame that is the reply becomes the
// decoded reply that `reply` points at and goes to process_payload(); each bad one goes to
// process_error(). On an open line the line's exchange tells the reply from the rest
// (yd1363_line/exchange.h): the echo, a frame from another address or for another equipment
// (CID1), a repeat of the reply just taken, the late reply of a request that timed out, a frame
// come while no reply is awaited or before the awaited request went out (a device sends its
// next request from process_payload(), while the rest of these bytes wait): each is dropped
// and counted (standin::line_counts), as taken for the next request's answer it would land in
// the wrong group of the record. A device without a line takes every good frame it is handed
// but the echo of its latest request, once. Returns len: every byte is taken.
int PMBusProtocol::process(unsigned char* data, unsigned int len) {
  Codec& codec = *codec_;
  auto hand_on = [&](const yd1363::Frame& f, long latency_ms) {
    ++codec.counts.replies;
    codec.counts.last_rtn = f.cid2;
    codec.counts.last_info_bytes = f.info.size();
    codec.counts.last_latency_ms = latency_ms;
    // Bounded: a tool takes them after each exchange; a host that never does keeps the latest.
    if (latency_ms >= 0) {
      if (codec.reply_delays.size() >= kKeptDelays) codec.reply_delays.clear();
      codec.reply_delays.push_back(latency_ms);
    }
    codec.decoded = standin::decoded_reply(f.cid2, f.info, -1, f.ver, f.adr, f.cid1);
    reply = codec.decoded.data();
    process_payload();
  };
  if (!port_->open()) {
    codec.found.clear();
    codec.scanner.feed(data, len, codec.found);
    for (const yd1363::Scanned& frame : codec.found) {
      if (frame.wire == codec.last_sent) {
        yd1363::trace_frame("<- ", frame.wire, yd1363::match_name(yd1363::Match::kEcho));
        codec.last_sent.clear();
        ++codec.counts.echoes;
      } else if (frame.status != yd1363::Status::kGood) {
        yd1363::trace_frame("<- ", frame.wire, yd1363::status_name(frame.status));
        ++codec.counts.failed_checks;
        if (frame.status == yd1363::Status::kLengthMismatch) ++codec.counts.length_mismatches;
        process_error();
      } else {
        yd1363::trace_frame("<- ", frame.wire);
        hand_on(frame.frame, -1);
      }
    }
    return static_cast<int>(len);
  }
  standin::SharedLine& line = *port_->line;
  std::vector<yd1363::Heard> heard;
  line.exchange.feed(data, len, yd1363::Clock::now(), heard);
  if (line.exchange.never_quiet()) codec.counts.never_quiet = true;
  for (yd1363::Heard& h : heard) {
    if (line.exchange.match(h) != yd1363::Match::kReply) {
      standin::take_dropped(line, *this, h);
      if (h.match == yd1363::Match::kBad) process_error();
      continue;
    }
    yd1363::trace_frame("<- ", h.scanned.wire);
    hand_on(h.scanned.frame, h.delay_ms);
  }
  // An exchange after which nothing more is awaited is over: the line goes to the next device.
  standin::hand_on_if_done(line);
  return static_cast<int>(len);
}

int PMBusProtocol::process_error() { return 0; }

int PMBusProtocol::write_pmbus_cmd(unsigned char cid1, unsigned char cid2) {
  return write_pmbus_cmd(cid1, cid2, nullptr, 0);
}

// Records the call (INFO in `bytes`) whether or not the line is open. With the port open,
// discards unread input, sends the frame (VER protocol_version_, ADR address_) and starts the
// reply time-out; while another device's exchange holds a shared line, the frame waits for it.
// Returns the frame's size, or -1 when the port is not open or the line failed.
int PMBusProtocol::write_pmbus_cmd(unsigned char cid1, unsigned char cid2,
                                   const unsigned char* info, int len) {
  if (len < 0 || info == nullptr) len = 0;
  if (host().recording)
    record(this, standin::RequestSent{cid1, cid2,
                                      standin::bytes_of(info, static_cast<unsigned int>(len))});
  if (!port_->open()) return -1;
  yd1363::Frame frame{protocol_version_, static_cast<unsigned char>(address_), cid1, cid2,
                      std::vector<unsigned char>(info, info + len)};
  const std::string wire = yd1363::encode(frame);
  if (wire.empty()) return -1;
  codec_->scanner.reset();
  codec_->last_sent = wire;
  return standin::request(*port_, frame, wire);
}
