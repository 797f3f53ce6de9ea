#include "benchmarks/steady_device.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "standin_host/host_log.h"

namespace benchmarks {

SteadyDevice::SteadyDevice() {
  first_ = record_round(*device_, replies_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&device_->record_);
  cached_.assign(bytes, bytes + sizeof(KAR_t));
  floor_ = {first_.requests, first_.reports, boost::posix_time::second_clock::local_time()};
  // Everything once more, so that first-use costs (stream and clock set-up) are behind us.
  for (Work work : {Work::kPollRound, Work::kCacheLoad, Work::kFloorRound, Work::kRecordedRound})
    run(work);
}

void SteadyDevice::run(Work work) {
  switch (work) {
    case Work::kPollRound:
      poll_round(*device_, replies_);
      break;
    case Work::kCacheLoad:
      cache_load(*device_, cached_);
      break;
    case Work::kFloorRound:
      floor_round(*device_, floor_);
      break;
    case Work::kRecordedRound: {
      standin::Host& host = standin::host();
      host.recording = true;
      poll_round(*device_, replies_);
      host.recording = false;
      host.calls.clear();
      break;
    }
  }
}

DevicesInTurn::DevicesInTurn(int count) : devices_(static_cast<std::size_t>(count)) {
  for (auto& device : devices_) {
    device = std::make_unique<KAR>();
    poll_round(*device, replies_);
  }
}

void DevicesInTurn::round() {
  for (auto& device : devices_) poll_round(*device, replies_);
}

}  // namespace benchmarks
