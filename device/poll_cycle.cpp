// The poll round: five requests to the unit (CID1 0x60, no INFO), each reply placed into the
// record as soon as it passes its length test.
//
//   poll_step  request  reply accepted when  INFO bytes taken      goes to
//       1       0x42        L == 60          30, 15 words MSB first  analog
//       2       0x43        L >  37          19                      switch_state
//       3       0x47        L >  23          12,  6 words MSB first  sys_param
//       5       0x82        L >  25          13                      ext82
//       6       0x85        L >  21          10                      alarm_bits, round done
//
// L is the reply's INFO length in line characters (two per byte), unsigned 16 bits. Step 1
// wants the exact length; the others a minimum, taking only their leading bytes.
#include <cstddef>
#include <cstring>

#include "control/control_reply.h"
#include "device/be16_words.h"
#include "device/kar.h"

namespace {

constexpr unsigned char kCid1 = 0x60;
constexpr unsigned char kFirstRequest = 0x42;
constexpr int kFirstStep = 1;
// The decoded reply: VER ADR CID1 RTN LENGTH(low, high) INFO...
constexpr std::size_t kLengthLow = 4;
constexpr std::size_t kLengthHigh = 5;
constexpr std::size_t kInfo = 6;

struct PollStep {
  int step;                 // the poll_step that awaits this reply
  unsigned int length;      // L that the reply must equal (exact) or exceed
  bool exact;               // true: L must equal length; false: exceed it
  std::size_t offset;       // where the reply's group lies in the record
  std::size_t size;         // INFO bytes taken
  bool words;               // the group is 16-bit values sent MSB first
  int next_step;            // 0: the reply ends the round
  unsigned char next_cid2;  // request sent after this reply
};

constexpr PollStep kPollSteps[] = {
    {1, 60, true, offsetof(KAR_t, analog), sizeof(KAR_t::analog), true, 2, 0x43},
    {2, 37, false, offsetof(KAR_t, switch_state), sizeof(KAR_t::switch_state), false, 3, 0x47},
    {3, 23, false, offsetof(KAR_t, sys_param), sizeof(KAR_t::sys_param), true, 5, 0x82},
    {5, 25, false, offsetof(KAR_t, ext82), sizeof(KAR_t::ext82), false, 6, 0x85},
    {6, 21, false, offsetof(KAR_t, alarm_bits), sizeof(KAR_t::alarm_bits), false, 0, 0},
};

// The step that awaits a reply at `poll_step`, or nullptr when none of the round does.
const PollStep* find_poll_step(int poll_step) {
  for (const PollStep& step : kPollSteps)
    if (step.step == poll_step) return &step;
  return nullptr;
}

// Whether a reply with INFO length `length` (line characters) passes the step's test.
bool accepts(const PollStep& step, unsigned int length) {
  return step.exact ? length == step.length : length > step.length;
}

}  // namespace

int KAR::RefreshStatus() {
  SMDSPDevice::RefreshStatus();
  poll_step = kFirstStep;
  write_pmbus_cmd(kCid1, kFirstRequest);
  return 1;
}

int KAR::process_payload() {
  // Poll replies come five times a round, control answers seldom: look for a poll step first.
  const PollStep* step = find_poll_step(poll_step);
  if (step == nullptr) return is_control_step(poll_step) ? handle_control_reply(*this) : 1;

  const unsigned int length =
      reply[kLengthLow] | (static_cast<unsigned int>(reply[kLengthHigh]) << 8);
  if (!accepts(*step, length)) {
    Reset();
    return 0;
  }
  unsigned char* group = reinterpret_cast<unsigned char*>(&record_) + step->offset;
  const unsigned char* info = reply + kInfo;
  if (step->words)
    be16_words_to_record(group, info, step->size / 2);
  else
    std::memcpy(group, info, step->size);

  if (step->next_step == 0) {
    RoundDone();  // poll_step stays at the last step
    return 0;
  }
  poll_step = step->next_step;
  write_pmbus_cmd(kCid1, step->next_cid2);
  return 1;
}
