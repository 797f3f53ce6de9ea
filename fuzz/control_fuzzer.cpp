// Fuzz target: control requests. One device takes a sequence of DeviceIoControl calls with any
// code, any input bytes and in_len (negative, or with a null input), any out_size and a null or
// exactly sized answer buffer, in any b_mode_, with control answers in between. Each call must
// end as its code says: the request codes send their one request and answer 1; a refused request
// sends nothing and leaves the answer buffer and out_len alone; a query answers ctrl_result_; an
// unknown code answers 2. The record and b_mode_ never change, ctrl_result_ is -1, 1 or 3.
//
// Input: a sequence of calls, each
//   code     selector byte (or raw 32-bit value)
//   b_mode_  selector byte (or raw 32-bit value)
//   out_size selector byte (or raw 32-bit value)
//   flags    bit 0 null out, bit 1 null in, bit 2 negative in_len (a raw 32-bit value follows),
//            bit 3 a control answer first (RTN 0 when bit 4 is clear, else 5)
//   in       16-bit length, then that many bytes
//
// The codes and tables below are the oracle's own, written independently of the plug-in's.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/reader.h>

#include "device/kar.h"
#include "fuzz/device_view.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/json_oracle.h"
#include "standin_host/host_log.h"

namespace {

constexpr int32_t kCodes[] = {100, 102, 106, 110, 101, 103, 107, 111, 310, 320, 310, 320,
                              0,   99,  104, 105, 108, 109, 112, 300, 311, 321, -1,  INT_MIN};
constexpr int32_t kModes[] = {1, 2, 3, 0, -1, 4};
constexpr int32_t kOutSizes[] = {4, 8, 3, 0, 2, 1, 5, -1, INT_MAX, INT_MIN};

constexpr int kNoAnswer = 0x5A5A5A5A;         // out_len before the call
constexpr unsigned char kUntouched = 0xA5;  // every byte of the answer buffer before the call
constexpr size_t kOutBufferMax = 8;

// The request a call must send.
struct Request {
  int step;
  unsigned char cid2;
  std::vector<uint8_t> info;
};

// What a call of code 310 or 320 must end in: its return value and the request it sends, if any.
struct Outcome {
  int result;
  std::optional<Request> request;
};

struct Identifier {
  const char* id;
  int step;
};

constexpr Identifier kSetpointIds[] = {
    {"6016A2101001", 106}, {"150800310010", 106}, {"150800340010", 110}};
constexpr Identifier kSwitchIdsMode1[] = {
    {"601500201001", 100}, {"140800280010", 100}, {"601500200001", 102}, {"140800300010", 102}};
constexpr Identifier kSwitchIdsMode2[] = {{"140800280010", 100}, {"140800300010", 102}};

template <size_t N>
std::optional<int> step_for(const Identifier (&table)[N], const std::string& id) {
  for (const Identifier& entry : table)
    if (id == entry.id) return entry.step;
  return std::nullopt;
}

// The setpoint request of step 106 or 110 for the value v in whole units.
Request setpoint(int step, long long v) {
  const unsigned s = static_cast<unsigned>((v * 10) & 0xFFFF);
  return {step, 0x49, {static_cast<uint8_t>(step == 106 ? 0x80 : 0x81),
                       static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s & 0xFF)}};
}

Request switch_request(int step) {
  return {step, 0x45, {static_cast<uint8_t>(step == 100 ? 0x10 : 0x1F)}};
}

Outcome json_outcome(int code, const void* in, int in_len, int b_mode) {
  if (in_len < 0 || (in == nullptr && in_len > 0)) return {-1, std::nullopt};
  const std::string text = in_len == 0 ? std::string() : std::string(static_cast<const char*>(in),
                                                                      static_cast<size_t>(in_len));
  Json::Value root;
  bool readable = false;
  try {
    readable = Json::Reader().parse(text, root, true);
  } catch (const std::exception&) {
    readable = false;
  }
  if (!readable) return {-1, std::nullopt};
  const std::optional<std::string> id = text_of(present(root, "signal_id"));
  if (!id || id->empty()) return {0, std::nullopt};
  if (code == 310) {
    const std::optional<int> step = step_for(kSetpointIds, *id);
    const std::optional<std::string> value = text_of(present(root, "SetValue"));
    if (!step || !value) return {0, std::nullopt};
    return {0, setpoint(*step, atoi_saturated(*value))};
  }
  std::optional<int> step;
  if (b_mode == 1) step = step_for(kSwitchIdsMode1, *id);
  if (b_mode == 2) step = step_for(kSwitchIdsMode2, *id);
  if (!step) return {0, std::nullopt};
  return {0, switch_request(*step)};
}

struct Call {
  int code;
  const void* in;
  int in_len;
  unsigned char* out;
  int out_size;
};

struct State {
  int poll_step;
  int ctrl_result;
  uint16_t ctrl_value;
  std::vector<uint8_t> record;
  int b_mode;

  explicit State(const KAR& dev)
      : poll_step(dev.poll_step),
        ctrl_result(dev.ctrl_result_),
        ctrl_value(dev.ctrl_value_),
        record(oracle::record_bytes(dev)),
        b_mode(dev.b_mode_) {}
  bool operator==(const State& o) const {
    return poll_step == o.poll_step && ctrl_result == o.ctrl_result &&
           ctrl_value == o.ctrl_value && record == o.record && b_mode == o.b_mode;
  }
};

bool buffer_untouched(const Call& call) {
  if (call.out == nullptr) return true;
  const size_t size = call.out_size < 0 ? 0 : std::min<size_t>(call.out_size, kOutBufferMax);
  for (size_t i = 0; i < size; ++i)
    if (call.out[i] != kUntouched) return false;
  return true;
}

bool out_untouched(const Call& call, int out_len) {
  return out_len == kNoAnswer && buffer_untouched(call);
}

bool has_room(const Call& call) { return call.out != nullptr && call.out_size >= 4; }

bool wrote_word(const Call& call, int out_len, int word) {
  int written = 0;
  std::memcpy(&written, call.out, sizeof written);
  return out_len == 4 && written == word;
}

// An accepted request: answer word 1 when there is room, else nothing written.
bool answered(const Call& call, int out_len, int word) {
  return has_room(call) ? wrote_word(call, out_len, word) : out_untouched(call, out_len);
}

// A query or an unknown code: the answer word when there is room, else out_len 0 alone.
bool answered_or_zero(const Call& call, int out_len, int word) {
  return has_room(call) ? wrote_word(call, out_len, word)
                        : out_len == 0 && buffer_untouched(call);
}

// A request that went out: the device waits at its step with no outcome yet.
void check_sent(const KAR& dev, const State& before, const Request& request) {
  FUZZ_CHECK(oracle::sent_exactly(request.cid2, request.info));
  FUZZ_CHECK(dev.poll_step == request.step);
  FUZZ_CHECK(dev.ctrl_result_ == -1);
  if (request.cid2 == 0x49) {
    uint8_t value[2];
    std::memcpy(value, &dev.ctrl_value_, sizeof value);
    FUZZ_CHECK(value[0] == request.info[1] && value[1] == request.info[2]);
  } else {
    FUZZ_CHECK(dev.ctrl_value_ == before.ctrl_value);
  }
}

void check_call(const KAR& dev, const State& before, const Call& call, int result, int out_len) {
  const State after(dev);
  FUZZ_CHECK(after.record == before.record && after.b_mode == before.b_mode);
  const auto ops = standin::host().ops();
  const int code = call.code;
  if (code == 100 || code == 102 ||
      ((code == 106 || code == 110) && call.in_len == 2 && call.in != nullptr)) {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK((ops == std::vector<std::string>{"OpenPort", "write_pmbus_cmd"}));
    int16_t v = 0;
    if (code == 106 || code == 110) std::memcpy(&v, call.in, sizeof v);
    check_sent(dev, before, code == 100 || code == 102 ? switch_request(code) : setpoint(code, v));
    FUZZ_CHECK(answered(call, out_len, 1));
  } else if (code == 106 || code == 110) {
    FUZZ_CHECK(result == 0 && ops.empty() && after == before && out_untouched(call, out_len));
  } else if (code == 101 || code == 103 || code == 107 || code == 111) {
    FUZZ_CHECK(result == 0 && ops.empty() && after == before);
    FUZZ_CHECK(answered_or_zero(call, out_len, before.ctrl_result));
  } else if (code == 310 || code == 320) {
    const Outcome expected = json_outcome(code, call.in, call.in_len, before.b_mode);
    FUZZ_CHECK(result == expected.result);
    FUZZ_CHECK(!ops.empty() && ops[0] == "OpenPort");
    if (expected.request) {
      FUZZ_CHECK(ops.size() == 2);
      check_sent(dev, before, *expected.request);
      FUZZ_CHECK(answered(call, out_len, 1));
    } else {
      FUZZ_CHECK(ops.size() == 1);
      FUZZ_CHECK(dev.poll_step == code && dev.ctrl_result_ == -1);
      FUZZ_CHECK(dev.ctrl_value_ == before.ctrl_value);
      FUZZ_CHECK(out_untouched(call, out_len));
    }
  } else {
    FUZZ_CHECK(result == 0 && ops.empty() && after == before);
    FUZZ_CHECK(answered_or_zero(call, out_len, 2));
  }
}

// A control answer arriving at a control step, so that queries see 1 and 3 as well.
void answer(KAR& dev, uint8_t rtn) {
  if (!oracle::awaits_control_answer(dev.poll_step)) return;
  unsigned char reply[pmbus_reply::kInfo + 30] = {};
  reply[pmbus_reply::kRtn] = rtn;
  dev.reply = reply;
  no_exception([&] { return dev.process_payload(); });
  dev.reply = nullptr;
  FUZZ_CHECK(dev.ctrl_result_ == (rtn == 0 ? 1 : 3));
}

void one_call(KAR& dev, FuzzInput& in) {
  const int code = pick(in, kCodes);
  dev.b_mode_ = pick(in, kModes);
  const int out_size = pick(in, kOutSizes);
  const uint8_t flags = in.u8();
  const int negative_len = (flags & 0x04) ? (in.i32() | INT_MIN) : 0;
  const std::vector<uint8_t> bytes = in.bytes(in.u16());
  if (flags & 0x08) answer(dev, (flags & 0x10) ? 5 : 0);

  // Exactly sized copies: a read past the input or a write past the answer buffer is an ASan
  // report.
  std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(input.get(), bytes.data(), bytes.size());
  const size_t out_bytes = out_size < 0 ? 0 : std::min<size_t>(out_size, kOutBufferMax);
  std::unique_ptr<unsigned char[]> out(new unsigned char[out_bytes]);
  std::memset(out.get(), kUntouched, out_bytes);

  const Call call{code, (flags & 0x02) ? nullptr : input.get(),
                  (flags & 0x04) ? negative_len : static_cast<int>(bytes.size()),
                  (flags & 0x01) ? nullptr : out.get(), out_size};
  const State before(dev);
  standin::host().clear();
  int out_len = kNoAnswer;
  const int result = no_exception([&] {
    return dev.DeviceIoControl(call.code, call.in, call.in_len, call.out, call.out_size, out_len);
  });
  check_call(dev, before, call, result, out_len);
  FUZZ_CHECK(oracle::is_outcome(dev.ctrl_result_));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oracle::record_host_calls();  // the checks read what was sent
  FuzzInput in(data, size);
  {
    KAR dev;
    for (int n = 0; n < 16 && !in.empty(); ++n) one_call(dev, in);
  }
  standin::host().clear();
  return 0;
}
