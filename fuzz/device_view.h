// What the fuzz targets compare before and after a call: the record's bytes, and the calls the
// device made into the stand-in host. The codes here are written independently of the
// plug-in's (an oracle that included them would agree with any wrong code), and the names live
// in a namespace of their own, so that no oracle can resolve to the plug-in's code it checks.
#pragma once

#include <cstdint>
#include <vector>

#include "device/kar.h"
#include "standin_host/host_log.h"

namespace oracle {

// Makes the stand-in host keep every call from now on, for checks that read what a device sent.
inline void record_host_calls() {
  standin::host().recording = true;
  standin::host().listener = nullptr;
  standin::host().clear();
}

// The steps that wait for a control answer.
inline bool awaits_control_answer(int step) {
  return step == 100 || step == 102 || step == 106 || step == 110;
}

// The values ctrl_result_ may hold: no answer yet, done, refused by the unit.
inline bool is_outcome(int ctrl_result) {
  return ctrl_result == -1 || ctrl_result == 1 || ctrl_result == 3;
}

inline std::vector<uint8_t> record_bytes(const KAR& dev) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&dev.record_);
  return {bytes, bytes + sizeof dev.record_};
}

// How many recorded calls are events of type T.
template <class T>
long calls_of() {
  return static_cast<long>(standin::host().calls_of<T>().size());
}

// The one request the device sent, checked to go to CID1 0x60 with CID2 cid2 and INFO info.
inline bool sent_exactly(unsigned char cid2, const std::vector<uint8_t>& info) {
  const auto sent = standin::host().calls_of<standin::RequestSent>();
  return sent.size() == 1 && sent[0].cid1 == 0x60 && sent[0].cid2 == cid2 && sent[0].info == info;
}

}  // namespace oracle
