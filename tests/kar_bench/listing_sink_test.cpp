// The listings of ports, signals and settings through the sinks: the text a person reads and the
// events a script reads carry the same items, and what is only for people (a heading, "none")
// stays out of the JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <json/writer.h>

#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/commands/serial_ports.h"

namespace bench {
namespace {

// What the text sink writes for the calls of show.
template <typename Show>
std::string text_of(Show show) {
  std::FILE* out = std::tmpfile();
  const FieldMap none;
  show(*make_text_sink(out, none, SinkView{}));
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

template <typename Show>
std::vector<Json::Value> events_of(Show show) {
  std::vector<Json::Value> events;
  const FieldMap none;
  show(*make_memory_sink(events, none));
  return events;
}

TEST(ListingSink, PortsAreADeviceAndItsLinksOrANoteThatThereAreNone) {
  const std::vector<SerialPort> ports = {
      {"/dev/ttyUSB0", {"/dev/serial/by-id/usb-a", "/dev/serial/by-path/pci-1"}},
      {"/dev/ttyACM0", {}}};
  const auto show = [&ports](EventSink& sink) { show_ports(sink, ports); };
  EXPECT_EQ(text_of(show),
            "/dev/ttyUSB0\n  /dev/serial/by-id/usb-a\n  /dev/serial/by-path/pci-1\n/dev/ttyACM0\n");
  const std::vector<Json::Value> events = events_of(show);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "port");
  EXPECT_EQ(events[0]["device"], "/dev/ttyUSB0");
  EXPECT_EQ(events[0]["names"][1], "/dev/serial/by-path/pci-1");
  EXPECT_TRUE(events[1]["names"].isArray() && events[1]["names"].empty()) << events[1];

  const auto none = [](EventSink& sink) { show_ports(sink, {}); };
  EXPECT_EQ(text_of(none), "no serial ports (a USB adapter shows as /dev/ttyUSB* or /dev/ttyACM*)\n");
  EXPECT_TRUE(events_of(none).empty());
}

TEST(ListingSink, SettingsShowTheModeAndEachSignalInColumnsAndMarkWhatIsAmiss) {
  SettingsReading reading;
  reading.file = "s.json";
  reading.plugin = "kar.so";
  reading.b_mode = 1;
  reading.threshold_mode = 3;
  reading.init_result = -1;
  reading.threshold_ignored = true;
  reading.signals = {{"KAR_0", "1;2;3;", true, "high pressure", true},
                     {"a_rather_long_signal_key", ";;;", false, "", false}};
  const auto show = [&reading](EventSink& sink) { sink.settings(reading); };
  EXPECT_EQ(text_of(show),
            "settings s.json, as kar.so reads them:\n"
            "  reporting mode (appSetting.b_mode): 1\n"
            "  InitSetting returned -1\n"
            "  thresholdSetting is not read: only mode 3 reads it\n"
            "  signals read (alarm ids: NMAlarmID;ID;SignalNumber;):\n"
            "    KAR_0            alarm ids 1;2;3;                 name \"high pressure\"\n"
            "    a_rather_long_signal_key alarm ids ;;;                    name (none)"
            "  -- not a key of the plug-in's alarms\n");
  const std::vector<Json::Value> events = events_of(show);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["signals"][0]["name"], "high pressure");
  EXPECT_FALSE(events[0]["signals"][1].isMember("name")) << events[0];
  EXPECT_FALSE(events[0]["signals"][1]["alarm_key"].asBool());
  EXPECT_TRUE(events[0]["threshold_ignored"].asBool());

  reading.b_mode = 3;
  reading.init_result = 0;
  reading.threshold_ignored = false;
  reading.signals.clear();
  EXPECT_EQ(text_of(show),
            "settings s.json, as kar.so reads them:\n"
            "  reporting mode (appSetting.b_mode): 3, the mode that reads thresholdSetting\n"
            "  signals: none read\n");
}

TEST(ListingSink, ASignalTableIsAHeadingForPeopleAndAModeInEachEvent) {
  const SignalTable table{320, 2};
  const auto show = [&table](EventSink& sink) {
    sink.signal_table(table);
    sink.signal_entry({"140800280010", table, 100, "unit on", "no value"});
    sink.signals_end();
  };
  EXPECT_EQ(text_of(show),
            "code 320 (signal ID), reporting mode 2 (b_mode 2):\n"
            "  140800280010   unit on                no value\n"
            "With any other b_mode, code 320 accepts no identifier.\n");
  const std::vector<Json::Value> events = events_of(show);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["mode"], 2);
  EXPECT_EQ(events[0]["request_code"], 100);
}

}  // namespace
}  // namespace bench
