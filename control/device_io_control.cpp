// DeviceIoControl: the control codes of the host.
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

#include "control/answer_word.h"
#include "control/control_request.h"
#include "control/signal_id_request.h"
#include "device/kar.h"

namespace {

constexpr int kSetpointInputBytes = 2;

// Starts request from its numeric code. A setpoint with anything but the 2 bytes of V at in is
// ignored: nothing changes, nothing is sent, no answer word.
void start_numeric_request(KAR& device, const ControlRequest& request, const void* in,
                           int in_len, void* out, int out_size, int& out_len) {
  int16_t v = 0;
  if (request.setpoint) {
    if (in_len != kSetpointInputBytes || in == nullptr) return;
    std::memcpy(&v, in, sizeof v);
  }
  // The exchange is taken over before the port is opened (send_control_request repeats it).
  device.poll_step = request.code;
  device.ctrl_result_ = kNoAnswerYet;
  device.OpenPort();
  send_control_request(device, request, v);
  write_answer_word(kAnswerHandedOn, out, out_size, out_len);
}

// The query codes are the request codes plus one.
bool is_query_code(int code) { return code != INT_MIN && control_request(code - 1) != nullptr; }

}  // namespace

int KAR::DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                         int& out_len) {
  if (is_signal_id_code(code))
    return handle_signal_id_request(*this, code, in, in_len, out, out_size, out_len);
  if (const ControlRequest* request = control_request(code))
    start_numeric_request(*this, *request, in, in_len, out, out_size, out_len);
  else if (is_query_code(code))
    write_answer_word_or_none(ctrl_result_, out, out_size, out_len);
  else
    write_answer_word_or_none(kAnswerUnsupported, out, out_size, out_len);
  return 0;
}
