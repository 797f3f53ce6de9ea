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

PMBusProtocol::PMBusProtocol() : codec_(new Codec) {}

PMBusProtocol::~PMBusProtocol() {
  if (host().recording) record(this, standin::CodecDestroyed{});
}

int PMBusProtocol::InitSetting(const Json::Value& settings) {
  if (host().recording) record(this, standin::SettingsHandedOn{settings});
  return host().answers.init_setting;
}

// Takes len bytes as they came from the line. Each good frame becomes the decoded reply that
// `reply` points at and goes to process_payload(); each bad one goes to process_error(); the
// echo of the latest request is dropped once. On an open line a good frame that comes while no
// reply is awaited (after Reset() or a time-out), or that was read before the awaited request
// went out (a device sends its next request from process_payload(), while the rest of these
// bytes wait), is dropped too: it answers an earlier request, and taken as the answer to the
// next one it would land in the wrong group of the record. So is, on an open line, a good frame
// from another address (ADR) or for another equipment (CID1) than the request's: it is not
// this unit's answer. A device without a line takes every frame it is handed. What is dropped
// is counted (standin::line_counts). Returns len: every byte is taken.
int PMBusProtocol::process(unsigned char* data, unsigned int len) {
  Codec& codec = *codec_;
  const bool on_line = port_->open();
  const unsigned long requests_before = codec.requests_sent;
  codec.found.clear();
  codec.scanner.feed(data, len, codec.found);
  for (const yd1363::Scanned& frame : codec.found) {
    if (frame.wire == codec.last_sent) {
      yd1363::trace_frame("<- ", frame.wire, "echo");
      codec.last_sent.clear();
      ++codec.counts.echoes;
      continue;
    }
    if (frame.status != yd1363::Status::kGood) {
      yd1363::trace_frame("<- ", frame.wire, yd1363::status_name(frame.status));
      ++codec.counts.failed_checks;
      process_error();
      continue;
    }
    if (on_line && (!port_->awaiting_reply || codec.requests_sent != requests_before)) {
      yd1363::trace_frame("<- ", frame.wire, "late, no reply awaited");
      continue;
    }
    const yd1363::Frame& f = frame.frame;
    if (on_line && f.adr != (address_ & 0xFF)) {
      yd1363::trace_frame("<- ", frame.wire, "another address");
      ++codec.counts.other_address;
      continue;
    }
    if (on_line && f.cid1 != codec.request_cid1) {
      yd1363::trace_frame("<- ", frame.wire, "another CID1");
      ++codec.counts.other_cid1;
      continue;
    }
    yd1363::trace_frame("<- ", frame.wire);
    ++codec.counts.replies;
    codec.counts.last_rtn = f.cid2;
    codec.counts.last_info_bytes = f.info.size();
    codec.decoded = standin::decoded_reply(f.cid2, f.info, -1, f.ver, f.adr, f.cid1);
    reply = codec.decoded.data();
    port_->awaiting_reply = false;
    process_payload();
  }
  // An exchange after which nothing more is awaited is over: the line goes to the next device.
  if (on_line && port_->line) standin::hand_on_if_done(*port_->line);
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
  yd1363::trace_frame("-> ", wire);
  codec_->last_sent = wire;
  codec_->request_cid1 = cid1;
  ++codec_->requests_sent;
  return standin::request(*port_, wire);
}
