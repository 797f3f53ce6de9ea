// One device ready for steady rounds: created, warmed up by a first round (recorded, to see
// that it completes and to take the floor's calls from it), then driven with recording off.
#pragma once

#include <memory>
#include <vector>

#include "benchmarks/round_driver.h"
#include "device/kar.h"

namespace benchmarks {

// kRecordedRound is the poll round with the stand-in host's call log on, the log emptied after
// each round (its storage kept), as the bench runner keeps it.
enum class Work { kPollRound, kCacheLoad, kFloorRound, kRecordedRound };

class SteadyDevice {
 public:
  SteadyDevice();

  // One piece of work on the device, as measured.
  void run(Work work);

  const RecordedRound& first_round() const { return first_; }
  const RoundReplies& replies() const { return replies_; }

 private:
  std::unique_ptr<KAR> device_ = std::make_unique<KAR>();
  RoundReplies replies_ = make_round_replies();
  RecordedRound first_;
  std::vector<unsigned char> cached_;  // the record after the first round, as a cache holds it
  FloorRound floor_;
};

// `count` devices in one process, each created and polled one round; round() then polls each
// one round more, in turn, as a host with many units does.
class DevicesInTurn {
 public:
  explicit DevicesInTurn(int count);
  void round();

 private:
  RoundReplies replies_ = make_round_replies();
  std::vector<std::unique_ptr<KAR>> devices_;
};

}  // namespace benchmarks
