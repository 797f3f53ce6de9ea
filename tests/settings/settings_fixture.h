// A fresh KAR with data_id_ 7, and a way to hand it a settings document and see what it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "standin_host/host_log.h"
#include "tests/support/device_fixture.h"

class SettingsTest : public DeviceTest {
 protected:
  SettingsTest() {
    dev->data_id_ = 7;
    standin::host().answers.init_setting = 42;
  }

  // The document written as JSON text; fails the test when the text is not JSON.
  static Json::Value document(const std::string& json) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(json, value)) << json;
    return value;
  }

  // Runs InitSetting on settings and returns what it printed; its result goes to `returned`.
  std::string init_with(const Json::Value& settings) {
    testing::internal::CaptureStdout();
    try {
      returned = dev->InitSetting(settings);
    } catch (...) {
      testing::internal::GetCapturedStdout();  // ends the capture, so the failure shows
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  std::string init(const std::string& json) { return init_with(document(json)); }

  // The documents handed on to PMBusProtocol::InitSetting.
  static std::vector<Json::Value> handed_on() {
    std::vector<Json::Value> documents;
    for (const auto& call : standin::host().calls_of<standin::SettingsHandedOn>())
      documents.push_back(call.settings);
    return documents;
  }

  int returned = 0;
};
