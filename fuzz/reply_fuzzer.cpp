// Fuzz target: reply handling. One device takes any sequence of poll-round starts, control
// requests, values of poll_step and decoded replies (any RTN, any LENGTH, any INFO). After each
// reply the device must have done exactly what its step allows: a poll step stores its INFO
// bytes into its group of the record and sends the next request, or ends the round (a refusal
// with Reset(), the fifth reply with one publication); a control step stores 1 or 3 and resets;
// any other step touches nothing. Each completed round reports the 66 alarm bits of the record
// it published, as the tests' own alarm table (tests/alarm/alarm_table.tsv) says.
//
// Input: a sequence of operations, each an opcode byte and its fields.
//   0  RefreshStatus()
//   1  poll_step = a value (selector byte, or a raw 32-bit value)
//   2  a reply: RTN, LENGTH (16 bits, low byte first), 30 INFO bytes
//   3  a numeric control request: selector of 100/102/106/110/101, then V (16 bits)
//   4  a JSON control request: selector of a few texts of code 310 and 320
//
// The codes and tables below are the oracle's own, written independently of the plug-in's.
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device/kar.h"
#include "fuzz/device_view.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "standin_host/decoded_reply.h"
#include "standin_host/host_log.h"
#include "tests/support/alarm_table.h"

namespace {

// What a reply at a poll step may do: it is accepted when LENGTH == bound (exact) or
// LENGTH > bound; INFO bytes 0 to count-1 then go to the record at offset, each 16-bit pair
// swapped when be16; then poll_step becomes next and CID2 next_cid2 is sent (0: the round ends).
// The numbers repeat the plug-in's on purpose: an oracle built from its table would agree with it.
struct PollStep {
  int step;
  bool exact;
  unsigned bound;
  unsigned offset;
  unsigned count;
  bool be16;
  int next;
  unsigned char next_cid2;
};

constexpr PollStep kPollSteps[] = {
    {1, true, 60, 4, 30, true, 2, 0x43},    {2, false, 37, 34, 19, false, 3, 0x47},
    {3, false, 23, 53, 12, true, 5, 0x82},  {5, false, 25, 65, 13, false, 6, 0x85},
    {6, false, 21, 78, 10, false, 6, 0x00},
};

constexpr int32_t kStepValues[] = {0,   1,   2,   3,   4,   5,   6,      7,      99,
                                   100, 101, 102, 106, 110, 111, 310,    320,    -1,
                                   104, 300, 330, 5,   6,   1,   INT_MIN, INT_MAX};
constexpr int32_t kNumericCodes[] = {100, 102, 106, 110, 101};
const char* const kJsonRequests[] = {
    R"({"signal_id":"150800310010","SetValue":"24"})",
    R"({"signal_id":"150800340010","SetValue":"-7"})",
    R"({"signal_id":"140800280010"})",
    R"({"signal_id":"601500200001"})",
    R"({"signal_id":"150800310010"})",
    "not json",
};

constexpr unsigned kInfoBytes = 30;    // the most INFO any step may read
constexpr unsigned kStampOffset = 88;  // RoundDone writes the stamp from here to the end
constexpr unsigned kAlarmBitsOffset = 78;

const PollStep* poll_step_of(int step) {
  for (const PollStep& s : kPollSteps)
    if (s.step == step) return &s;
  return nullptr;
}

// The record after an accepted reply at step s.
std::vector<uint8_t> placed(std::vector<uint8_t> record, const PollStep& s,
                            const std::vector<uint8_t>& info) {
  for (unsigned n = 0; n < s.count; ++n)
    record[s.offset + n] = info[s.be16 ? (n ^ 1u) : n];
  return record;
}

void refresh(KAR& dev) {
  const auto before = oracle::record_bytes(dev);
  const int ctrl = dev.ctrl_result_;
  const int result = no_exception([&] { return dev.RefreshStatus(); });
  FUZZ_CHECK(result == 1);
  FUZZ_CHECK(dev.poll_step == 1);
  FUZZ_CHECK(oracle::sent_exactly(0x42, {}));
  FUZZ_CHECK(oracle::record_bytes(dev) == before);
  FUZZ_CHECK(dev.ctrl_result_ == ctrl);
}

const std::vector<ExpectedRule>& alarm_rules() {
  static const std::vector<ExpectedRule> rules = load_alarm_table(KAR_ALARM_TABLE);
  return rules;
}

// The alarm pass of a completed round: one report per rule in table order, its value the
// rule's bit of the published record, numbered from 1.
void check_alarm_reports(const std::vector<uint8_t>& record) {
  const auto reports = standin::host().calls_of<standin::AlarmReport>();
  const auto& rules = alarm_rules();
  FUZZ_CHECK(reports.size() == rules.size());
  for (size_t i = 0; i < rules.size() && i < reports.size(); ++i) {
    const ExpectedRule& rule = rules[i];
    const standin::AlarmReport& got = reports[i];
    FUZZ_CHECK(got.key == rule.key && got.level == rule.level);
    FUZZ_CHECK(got.alarm_id == rule.alarm_id && got.alarm_type == rule.alarm_type &&
               got.alarm_text == rule.alarm_text);
    FUZZ_CHECK(got.value == (((record[kAlarmBitsOffset + rule.byte] >> rule.bit) & 1) != 0));
    FUZZ_CHECK(got.seq == rule.position);
  }
}

// The fifth reply of a round: one publication of the record as it stands, with its stamp.
void check_round_done(const KAR& dev, const std::vector<uint8_t>& expected) {
  const auto after = oracle::record_bytes(dev);
  FUZZ_CHECK(std::equal(after.begin(), after.begin() + kStampOffset, expected.begin()));
  const auto published = standin::host().calls_of<standin::RecordPublished>();
  FUZZ_CHECK(published.size() == 1);
  FUZZ_CHECK(published[0].type == 5167 && !published[0].flag);
  FUZZ_CHECK(published[0].data == after);
  const auto stored = standin::host().calls_of<standin::HistoryWrite>();
  FUZZ_CHECK(stored.size() == 1 && stored[0].data == after);
  FUZZ_CHECK(oracle::calls_of<standin::ExchangeReset>() == 1);
  FUZZ_CHECK(oracle::calls_of<standin::RequestSent>() == 0);
  check_alarm_reports(after);
}

void reply(KAR& dev, FuzzInput& in) {
  const uint8_t rtn = in.u8();
  const uint16_t length = in.u16();
  std::vector<uint8_t> info = in.bytes(kInfoBytes);
  info.resize(kInfoBytes);
  // Exactly header + 30 bytes on the heap: a read past INFO byte 29 is an ASan report.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[standin::kReplyHeader + kInfoBytes]());
  buffer[pmbus_reply::kRtn] = rtn;
  buffer[pmbus_reply::kLengthLow] = static_cast<unsigned char>(length & 0xFF);
  buffer[pmbus_reply::kLengthHigh] = static_cast<unsigned char>(length >> 8);
  std::memcpy(buffer.get() + standin::kReplyHeader, info.data(), kInfoBytes);

  const int step = dev.poll_step;
  const int ctrl = dev.ctrl_result_;
  const auto before = oracle::record_bytes(dev);
  dev.reply = buffer.get();
  const int result = no_exception([&] { return dev.process_payload(); });
  dev.reply = nullptr;
  const auto after = oracle::record_bytes(dev);

  if (oracle::awaits_control_answer(step)) {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(dev.ctrl_result_ == (rtn == 0 ? 1 : 3));
    FUZZ_CHECK(standin::host().ops() == std::vector<std::string>{"Reset"});
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(dev.poll_step == step);
    return;
  }
  FUZZ_CHECK(dev.ctrl_result_ == ctrl);
  const PollStep* s = poll_step_of(step);
  if (s == nullptr) {
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(standin::host().calls.empty());
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(dev.poll_step == step);
    return;
  }
  const bool accepted = s->exact ? length == s->bound : length > s->bound;
  if (!accepted) {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(standin::host().ops() == std::vector<std::string>{"Reset"});
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(dev.poll_step == step);
    return;
  }
  const auto expected = placed(before, *s, info);
  FUZZ_CHECK(dev.poll_step == s->next);
  if (s->next_cid2 == 0) {
    FUZZ_CHECK(result == 0);
    check_round_done(dev, expected);
    return;
  }
  FUZZ_CHECK(result == 1);
  FUZZ_CHECK(standin::host().calls.size() == 1 && oracle::sent_exactly(s->next_cid2, {}));
  FUZZ_CHECK(after == expected);
}

void numeric_control(KAR& dev, FuzzInput& in) {
  const int code = kNumericCodes[in.u8() % std::size(kNumericCodes)];
  const uint16_t v = in.u16();
  const int step = dev.poll_step;
  const auto before = oracle::record_bytes(dev);
  int answer = 0;
  int out_len = 0;
  const int result = no_exception(
      [&] { return dev.DeviceIoControl(code, &v, sizeof v, &answer, sizeof answer, out_len); });
  FUZZ_CHECK(result == 0);
  FUZZ_CHECK(oracle::record_bytes(dev) == before);
  if (code == 101) {
    FUZZ_CHECK(dev.poll_step == step && answer == dev.ctrl_result_);
  } else {
    FUZZ_CHECK(dev.poll_step == code && dev.ctrl_result_ == -1 && answer == 1);
  }
}

void json_control(KAR& dev, FuzzInput& in) {
  const uint8_t sel = in.u8();
  const int code = (sel & 0x80) ? 320 : 310;
  const std::string text = kJsonRequests[(sel & 0x7F) % std::size(kJsonRequests)];
  const auto before = oracle::record_bytes(dev);
  int out_len = 0;
  int answer = 0;
  no_exception([&] {
    return dev.DeviceIoControl(code, text.data(), static_cast<int>(text.size()), &answer,
                               sizeof answer, out_len);
  });
  FUZZ_CHECK(oracle::record_bytes(dev) == before);
  FUZZ_CHECK(dev.ctrl_result_ == -1);
  FUZZ_CHECK(dev.poll_step == code || oracle::awaits_control_answer(dev.poll_step));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oracle::record_host_calls();  // the checks read what was sent
  FuzzInput in(data, size);
  {
    KAR dev;
    for (int op = 0; op < 64 && !in.empty(); ++op) {
      standin::host().clear();
      switch (in.u8() % 5) {
        case 0: refresh(dev); break;
        case 1: dev.poll_step = pick(in, kStepValues); break;
        case 2: reply(dev, in); break;
        case 3: numeric_control(dev, in); break;
        default: json_control(dev, in); break;
      }
      FUZZ_CHECK(oracle::is_outcome(dev.ctrl_result_));
    }
  }
  standin::host().clear();
  return 0;
}
