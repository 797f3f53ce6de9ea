#include "control/signal_id_request.h"

#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "control/control_path.h"
#include "device/kar.h"
#include "device/kar_codes.h"
#include "host/json_text.h"
#include "host/leading_int.h"

namespace kar {

namespace {

constexpr int kUnreadableText = -1;
constexpr int kDone = 0;  // accepted, or refused after the text was read

// Reads the JSON document in the in_len bytes at in into root; false when the bytes cannot be
// read or the reader does not take them. Read with Json::Reader, comments collected, so that the
// texts it refuses are refused here too.
bool read_request(const void* in, int in_len, Json::Value& root) {
  if (in_len < 0 || (in == nullptr && in_len > 0)) return false;
  const std::string text =
      in_len == 0 ? std::string() : std::string(static_cast<const char*>(in), in_len);
// jsoncpp 1.9.4 marks Json::Reader deprecated; it is the host's own reader, so kept on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::Reader reader;
  try {
    return reader.parse(text, root, true);
  } catch (const Json::Exception&) {
    // Arrays and objects nested deeper than the reader's limit make it throw instead of refuse.
    return false;
  }
#pragma GCC diagnostic pop
}

// The request that root names for code under mode b_mode; nullptr when it names none: no
// "signal_id" text (also when root is no object or the value has no text form), an empty one,
// or one the table lacks.
const ControlRequest* named_request(const Json::Value& root, int code, int b_mode) {
  std::string signal_id;
  if (!json_member_text(root, "signal_id", signal_id) || signal_id.empty()) return nullptr;
  return control_request(request_code_for(signal_id_table(code, b_mode), signal_id));
}

}  // namespace

bool is_signal_id_code(int code) { return code == kCodeSetpointById || code == kCodeSwitchById; }

int handle_signal_id_request(KAR& device, int code, const void* in, int in_len, void* out,
                             int out_size, int& out_len) {
  take_over_exchange(device, code);

  Json::Value root;
  if (!read_request(in, in_len, root)) return kUnreadableText;
  const ControlRequest* request = named_request(root, code, device.b_mode_);
  if (request == nullptr) return kDone;

  int v = 0;
  if (request->setpoint) {
    std::string set_value;
    if (!json_member_text(root, "SetValue", set_value)) return kDone;
    v = leading_int(set_value);
  }
  device.poll_step = request->code;  // the answer is awaited at the request's step
  send_control_request(device, *request, v);
  write_answer_word(kAnswerHandedOn, out, out_size, out_len);
  return kDone;
}

}  // namespace kar
