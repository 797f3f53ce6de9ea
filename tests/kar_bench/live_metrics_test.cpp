// kar-bench live's gathering and /metrics: what a run's events make of each unit's series, and
// the text being the exposition format by construction (each family declared once before its
// samples, names and label values as the format takes them).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "alarm/alarm_rules.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/live/live_gatherer.h"
#include "tools/kar_bench/live/metric_fields.h"
#include "tools/kar_bench/live/metrics_text.h"
#include "tools/kar_bench/live/state_json.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/views/timeline.h"

namespace bench {
namespace {

FieldMap map_of(const std::map<std::string, FieldMeaning>& entries) {
  FieldMap map;
  for (const auto& entry : entries) map.set(entry.first, entry.second);
  return map;
}

std::vector<unsigned char> record_with(short analog0, unsigned char alarm_byte1) {
  std::vector<unsigned char> bytes(kRecordSize, 0);
  bytes[offsetof(KAR_t, analog)] = static_cast<unsigned char>(analog0 & 0xFF);
  bytes[offsetof(KAR_t, analog) + 1] = static_cast<unsigned char>((analog0 >> 8) & 0xFF);
  bytes[offsetof(KAR_t, sys_param)] = 240;  // temperature setpoint 24.0
  bytes[offsetof(KAR_t, alarm_bits) + 1] = alarm_byte1;  // 0x02: KAR_0
  return bytes;
}

struct Sample {
  std::string name, labels;
  double value;
};

// The text read as the format says, failing the test where it does not: comment lines HELP and
// TYPE once per family before its samples, sample names of the family declared last, label
// values quoted and escaped.
std::vector<Sample> parse_exposition(const std::string& text) {
  static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
  static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter))");
  static const std::regex sample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*))"
      R"((\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? )"
      R"(([-+]?[0-9.e+-]+|NaN|[-+]Inf))");
  std::vector<Sample> samples;
  std::set<std::string> declared;
  std::string family;
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, help)) {
      EXPECT_TRUE(declared.insert(m[1]).second) << "family declared twice: " << line;
      family = m[1];
    } else if (std::regex_match(line, m, type)) {
      EXPECT_EQ(m[1], family) << line;
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1], family) << "sample outside its family: " << line;
      samples.push_back({m[1], m[3], std::stod(m[4])});
    } else {
      ADD_FAILURE() << "not a line of the format: " << line;
    }
  }
  return samples;
}

double value_of(const std::vector<Sample>& samples, const std::string& name,
                const std::string& labels) {
  for (const Sample& s : samples)
    if (s.name == name && s.labels == labels) return s.value;
  return NAN;
}

std::size_t count_of(const std::vector<Sample>& samples, const std::string& name,
                     const std::string& label_start) {
  std::size_t n = 0;
  for (const Sample& s : samples) n += s.name == name && s.labels.rfind(label_start, 0) == 0;
  return n;
}

class Gathered : public ::testing::Test {
 protected:
  Gathered() {
    const FieldMap map = map_of(
        {{"analog[0]", {"return air temperature", "°C", 0.1, -1, "", "return_air_temperature"}},
         {"analog[1]", {"flow", "l/h", 1, -1, ""}}});
    fields_ = std::make_shared<const std::vector<MetricField>>(metric_fields(map));
    gatherer_ = std::make_unique<LiveGatherer>(
        make_memory_sink(events_, map_), LivePlan{{1, 2}, "/dev/ttyX", 1000}, fields_, slot_);
  }
  void publish_record(int address, short analog0, unsigned char alarms, long round) {
    gatherer_->set_address(address);
    PublishedRecord record;
    record.source = "poll";
    record.round = round;
    record.bytes = record_with(analog0, alarms);
    gatherer_->record(record);
  }
  void lose(int address, long round, const std::string& cause) {
    gatherer_->set_address(address);
    gatherer_->lost({round, cause, cause + " in full"});
  }
  std::vector<Sample> metrics(long round) {
    gatherer_->publish(round, true);
    return parse_exposition(metrics_text(*slot_.latest()));
  }

  FieldMap map_;
  std::vector<Json::Value> events_;
  std::shared_ptr<const std::vector<MetricField>> fields_;
  SnapshotSlot slot_;
  std::unique_ptr<LiveGatherer> gatherer_;
};

TEST_F(Gathered, AnAnsweringUnitHasItsFieldsInBaseUnitsAndEveryAlarmAGauge) {
  publish_record(1, 235, 0x02, 1);
  publish_record(2, -12, 0x00, 1);
  const std::vector<Sample> m = metrics(1);
  EXPECT_DOUBLE_EQ(value_of(m, "kar_return_air_temperature_celsius", "address=\"1\""), 23.5);
  EXPECT_DOUBLE_EQ(value_of(m, "kar_return_air_temperature_celsius", "address=\"2\""), -1.2);
  EXPECT_DOUBLE_EQ(value_of(m, "kar_temperature_setpoint_celsius", "address=\"1\""), 24);
  EXPECT_DOUBLE_EQ(value_of(m, "kar_analog_1", "address=\"1\""), 0);  // no base form
  EXPECT_EQ(count_of(m, "kar_alarm", "address=\"1\""), kar::kAlarmRuleCount);
  EXPECT_EQ(count_of(m, "kar_alarm", "address=\"2\""), kar::kAlarmRuleCount);
  EXPECT_EQ(count_of(m, "kar_alarm_info", "key="), kar::kAlarmRuleCount);
  // The bit set is one alarm standing at 1, the others 0.
  double standing = 0;
  for (const Sample& s : m)
    if (s.name == "kar_alarm" && s.labels.rfind("address=\"1\"", 0) == 0) standing += s.value;
  EXPECT_EQ(standing, 1);
  EXPECT_EQ(value_of(m, "kar_unit_answering", "address=\"1\""), 1);
  EXPECT_EQ(value_of(m, "kar_rounds_published_total", "address=\"2\""), 1);
  EXPECT_GT(value_of(m, "kar_last_record_timestamp_seconds", "address=\"1\""), 1.6e9);
}

TEST_F(Gathered, ASilentUnitDropsItsValuesAndAlarmsAndKeepsItsCounters) {
  publish_record(1, 235, 0x02, 1);
  publish_record(2, 240, 0x02, 1);
  lose(2, 2, "no reply");
  lose(2, 3, "bad \"checksum\" \\ here");
  publish_record(1, 236, 0x00, 2);
  const std::vector<Sample> m = metrics(3);
  EXPECT_EQ(value_of(m, "kar_unit_answering", "address=\"2\""), 0);
  EXPECT_TRUE(std::isnan(value_of(m, "kar_return_air_temperature_celsius", "address=\"2\"")));
  EXPECT_EQ(count_of(m, "kar_alarm", "address=\"2\""), 0u);
  EXPECT_EQ(value_of(m, "kar_rounds_lost_total", "address=\"2\",cause=\"no reply\""), 1);
  EXPECT_EQ(value_of(m, "kar_rounds_lost_total",
                     "address=\"2\",cause=\"bad \\\"checksum\\\" \\\\ here\""), 1);
  EXPECT_EQ(value_of(m, "kar_rounds_total", "address=\"2\""), 3);
  EXPECT_GT(value_of(m, "kar_last_record_timestamp_seconds", "address=\"2\""), 1.6e9);
  // Unit 1's alarm cleared: every gauge 0.
  for (const Sample& s : m) {
    if (s.name == "kar_alarm") {
      EXPECT_EQ(s.value, 0) << s.labels;
    }
  }
  // The terminal's sink saw every event, under its unit's address.
  std::size_t lost_events = 0;
  for (const Json::Value& event : events_) lost_events += event["event"].asString() == "lost";
  EXPECT_EQ(lost_events, 2u);
}

TEST_F(Gathered, AReplacedSnapshotIsUnchangedForWhoHoldsIt) {
  publish_record(1, 235, 0, 1);
  gatherer_->publish(1, true);
  const std::shared_ptr<const LiveSnapshot> held = slot_.latest();
  publish_record(1, 300, 0, 2);
  gatherer_->publish(2, false);
  EXPECT_DOUBLE_EQ(held->units[0].values[0], 23.5);
  EXPECT_TRUE(held->port_open);
  EXPECT_DOUBLE_EQ(slot_.latest()->units[0].values[0], 30.0);
  EXPECT_FALSE(slot_.latest()->units[0].answering);  // the port is lost
  EXPECT_NE(state_json(*slot_.latest()).find("\"port_open\":false"), std::string::npos);
}

TEST(MetricFields, UnitsBecomeTheirBaseUnits) {
  struct Case {
    const char* unit;
    const char* metric;
    double factor;
  } cases[] = {{"°C", "kar_analog_0_celsius", 1},   {"%", "kar_analog_0_ratio", 0.01},
               {"kPa", "kar_analog_0_pascals", 1e3}, {"h", "kar_analog_0_seconds", 3600},
               {"l/h", "kar_analog_0", 1},           {"", "kar_analog_0", 1}};
  for (const Case& c : cases) {
    const std::vector<MetricField> fields =
        metric_fields(map_of({{"analog[0]", {"x", c.unit, 0.1, -1, ""}}}));
    ASSERT_EQ(fields.size(), 3u);  // with the two setpoints
    EXPECT_EQ(fields[0].metric, c.metric) << c.unit;
    EXPECT_DOUBLE_EQ(fields[0].factor, c.factor) << c.unit;
    if (!std::string(c.unit).empty()) {
      EXPECT_NE(fields[0].help.find(c.unit), std::string::npos) << fields[0].help;
    }
  }
}

TEST(MetricFields, TwoFieldsOfOneNameOrOneOfTheRunsOwnAreRefused) {
  EXPECT_THROW(metric_fields(map_of({{"analog[0]", {"a", "°C", 1, -1, "", "air"}},
                                     {"analog[1]", {"b", "°C", 1, -1, "", "air"}}})),
               BenchError);
  EXPECT_THROW(metric_fields(map_of({{"analog[0]", {"a", "", 1, -1, "", "alarm"}}})),
               BenchError);
  EXPECT_THROW(
      metric_fields(map_of({{"analog[0]", {"a", "°C", 1, -1, "", "temperature_setpoint"}}})),
      BenchError);
}

TEST(Trend, StaysWithinItsColumnsAndKeepsTheExtremesAndTheGaps) {
  Series series("return air", "°C", 20, 0);
  for (int i = 0; i < 100000; ++i) series.add(i, i == 4321 ? 99.0 : (i == 777 ? -5.0 : i % 7), 5);
  series.add(100100, 1, 5);  // after a gap
  EXPECT_LE(series.buckets().size(), 20u);
  double low = 1e9, high = -1e9;
  std::size_t gaps = 0;
  for (const Point& p : time_ordered(series)) {
    if (std::isnan(p.v)) {
      ++gaps;
      continue;
    }
    low = std::min(low, p.v);
    high = std::max(high, p.v);
  }
  EXPECT_EQ(low, -5.0);
  EXPECT_EQ(high, 99.0);
  EXPECT_EQ(gaps, 1u);
  EXPECT_EQ(time_ordered(series).back().t, 100100);
}

}  // namespace
}  // namespace bench
