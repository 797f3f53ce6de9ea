// DeviceIoControl: the control codes of the host, and the control path they share with the
// JSON requests (control/signal_id_request.cpp).
//
//   100 / 102        unit on / off                        answer word 1 (handed on)
//   106 / 110        temperature / humidity setpoint,     answer word 1 (handed on)
//                    in = V as int16, native byte order
//   101 103 107 111  outcome of the latest request        answer word ctrl_result_
//   310 / 320        JSON request naming a signal id      see signal_id_request.h
//   anything else    not supported                        answer word 2
#include <climits>
#include <cstdint>
#include <cstring>

#include "control/control_path.h"
#include "control/signal_id_request.h"
#include "device/kar.h"
#include "host/pmbus_protocol.h"

namespace kar {

// Taken over before OpenPort(): the host may handle the line inside OpenPort(), and whatever
// it hands on from then must meet the control request's step, not the abandoned round's.
void take_over_exchange(KAR& device, int code) {
  device.poll_step = code;
  device.ctrl_result_ = kOutcomeNone;
  device.OpenPort();
}

void send_control_request(KAR& device, const ControlRequest& request, int v) {
  unsigned char info[3] = {request.selector, 0, 0};
  int info_len = 1;
  if (request.setpoint) {
    const uint16_t s = setpoint_tenths(v);
    const unsigned char network_order[2] = {static_cast<unsigned char>(s >> 8),
                                            static_cast<unsigned char>(s & 0xFF)};
    std::memcpy(&device.ctrl_value_, network_order, sizeof network_order);
    std::memcpy(info + 1, network_order, sizeof network_order);
    info_len = 3;
  }
  device.write_pmbus_cmd(kCid1, request.cid2, info, info_len);
}

bool write_answer_word(int32_t word, void* out, int out_size, int& out_len) {
  if (out == nullptr || out_size < static_cast<int>(sizeof word)) return false;
  std::memcpy(out, &word, sizeof word);  // the caller's buffer need not be aligned
  out_len = sizeof word;
  return true;
}

void write_answer_word_or_none(int32_t word, void* out, int out_size, int& out_len) {
  if (!write_answer_word(word, out, out_size, out_len)) out_len = 0;
}

int handle_control_reply(KAR& device) {
  device.ctrl_result_ = device.reply[pmbus_reply::kRtn] == 0 ? kOutcomeDone : kOutcomeRefused;
  device.Reset();
  return 0;
}

}  // namespace kar

namespace {

constexpr int kSetpointInputBytes = 2;

// Starts request from its numeric code. A setpoint with anything but the 2 bytes of V at in is
// ignored: nothing changes, nothing is sent, no answer word.
void start_numeric_request(KAR& device, const kar::ControlRequest& request, const void* in,
                           int in_len, void* out, int out_size, int& out_len) {
  int16_t v = 0;
  if (request.setpoint) {
    if (in_len != kSetpointInputBytes || in == nullptr) return;
    std::memcpy(&v, in, sizeof v);
  }
  kar::take_over_exchange(device, request.code);
  kar::send_control_request(device, request, v);
  kar::write_answer_word(kar::kAnswerHandedOn, out, out_size, out_len);
}

// The query codes are the request codes plus one.
bool is_query_code(int code) {
  return code != INT_MIN && kar::control_request(code - 1) != nullptr;
}

}  // namespace

int KAR::DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                         int& out_len) {
  if (kar::is_signal_id_code(code))
    return kar::handle_signal_id_request(*this, code, in, in_len, out, out_size, out_len);
  if (const kar::ControlRequest* request = kar::control_request(code))
    start_numeric_request(*this, *request, in, in_len, out, out_size, out_len);
  else if (is_query_code(code))
    kar::write_answer_word_or_none(ctrl_result_, out, out_size, out_len);
  else
    kar::write_answer_word_or_none(kar::kAnswerUnsupported, out, out_size, out_len);
  return 0;
}
