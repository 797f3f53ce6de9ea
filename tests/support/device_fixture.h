// A fresh KAR on a fresh stand-in host, for tests that drive one device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/kar.h"
#include "standin_host/host_log.h"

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
