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
// wants the exact length; the others a minimum, taking only their leading bytes. The table
// itself is kar::kPollSteps (device/kar_codes.h).
#include <cstddef>
#include <cstring>

#include "control/control_path.h"
#include "control/control_request.h"
#include "device/be16_words.h"
#include "device/kar.h"
#include "device/kar_codes.h"

namespace {

using kar::PollStep;

// Whether a reply with INFO length `length` (line characters) passes the step's test.
bool accepts(const PollStep& step, unsigned int length) {
  return step.exact ? length == step.length : length > step.length;
}

}  // namespace

int KAR::RefreshStatus() {
  SMDSPDevice::RefreshStatus();
  poll_step = kar::kFirstStep;
  write_pmbus_cmd(kar::kCid1, kar::kFirstRequest);
  return 1;
}

int KAR::process_payload() {
  // Poll replies come five times a round, control answers seldom: look for a poll step first.
  const PollStep* step = kar::find_poll_step(poll_step);
  if (step == nullptr) {
    return kar::is_control_step(poll_step) ? kar::handle_control_reply(*this) : 1;
  }

  if (!accepts(*step, pmbus_reply::info_length(reply))) {
    Reset();
    return 0;
  }
  unsigned char* group = reinterpret_cast<unsigned char*>(&record_) + step->offset;
  const unsigned char* info = reply + pmbus_reply::kInfo;
  if (step->words)
    kar::be16_words_to_record(group, info, step->size / 2);
  else
    std::memcpy(group, info, step->size);

  if (step->next_step == 0) {
    RoundDone();  // poll_step stays at the last step
    return 0;
  }
  poll_step = step->next_step;
  write_pmbus_cmd(kar::kCid1, step->next_cid2);
  return 1;
}
