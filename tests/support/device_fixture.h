// A fresh KAR on a fresh stand-in host, for tests that drive one device. The unit tests write
// the codes they expect as literals, independently of device/kar_codes.h, so that a wrong code
// there fails them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "device/kar.h"
#include "standin_host/host_log.h"

// The call with the stamp cut off the record it carries, for comparing the calls of two
// completions made at different times.
inline void without_stamp(standin::HostCall& call) {
  constexpr std::size_t kBeforeStamp = 88;
  if (auto* sent = std::get_if<standin::RecordPublished>(&call.event))
    sent->data.resize(kBeforeStamp);
  if (auto* saved = std::get_if<standin::HistoryWrite>(&call.event))
    saved->data.resize(kBeforeStamp);
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    standin::host().recording = true;
    standin::host().listener = nullptr;
    standin::host().clear();
  }
  ~DeviceTest() override { standin::host().clear(); }

  // The record's bytes.
  std::vector<unsigned char> record() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&dev->record_);
    return {bytes, bytes + sizeof dev->record_};
  }
  std::vector<std::string> ops() const { return standin::host().ops(); }

  std::unique_ptr<KAR> dev = std::make_unique<KAR>();
};
