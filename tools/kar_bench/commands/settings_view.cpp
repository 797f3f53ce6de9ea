// The settings command: a settings document as kar.so reads it, so that a technician checks it
// on the bench before it goes to the controller. The reading is the plug-in's own: a device of
// the loaded kar.so is handed the document through InitSetting, as the host does, and what it
// kept (the reporting mode, each signal's name and alarm identifiers) is shown.
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "alarm/alarm_rules.h"
#include "device/kar_codes.h"
#include "device/kar_record.h"
#include "host/pmbus_protocol.h"
#include "host/smdsp_device.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/session/kept_settings.h"
#include "tools/kar_bench/session/plugin.h"

namespace bench {

namespace {

// Runs InitSetting with the plug-in's own lines on stdout left out: this command shows what it
// read, not its diagnostics.
int init_quietly(SMDSPDevice& device, const Json::Value& settings) {
  std::cout.flush();
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
  const int result = device.InitSetting(settings);
  std::cout.flush();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return result;
}

bool is_alarm_key(const std::string& key) {
  for (const kar::AlarmRule& rule : kar::kAlarmRules)
    if (rule.key == key) return true;
  return false;
}

}  // namespace

ExitStatus show_settings(const Options& options) {
  const Json::Value settings = read_settings(options.settings_file);
  const Plugin plugin(plugin_path(options.plugin));
  std::unique_ptr<SMDSPDevice> device = plugin.create_device();
  device->data_id_ = options.data_id;
  const int result = init_quietly(*device, settings);
  KeptSettings read;
  if (!kept_settings(*device, read))
    throw BenchError(ExitStatus::kPlugin, "the plug-in's device is not the kar device this "
                                          "kar-bench was built with; its settings are not shown");
  SettingsReading reading;
  reading.file = options.settings_file;
  reading.plugin = plugin_path(options.plugin);
  reading.b_mode = read.b_mode;
  reading.threshold_mode = kThresholdMode;
  reading.init_result = result;
  reading.threshold_ignored = read.b_mode != kThresholdMode && settings.isObject() &&
                              settings.isMember("thresholdSetting");
  for (const auto& signal : read.alarm_report_ids) {
    const auto name = read.signal_names.find(signal.first);
    const bool named = name != read.signal_names.end();
    reading.signals.push_back({signal.first, signal.second, named, named ? name->second : "",
                               is_alarm_key(signal.first)});
  }
  const FieldMap none;
  make_sink(stdout, none, sink_view(options))->settings(reading);
  return ExitStatus::kOk;
}

}  // namespace bench
