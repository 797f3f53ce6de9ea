// The field map: what a file may say, and values read and shown by their meaning.
#include "tools/kar_bench/files/field_map.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tools/kar_bench/ground/bench_error.h"

namespace bench {
namespace {

// The field of record named name, in a record whose bytes at its offset are lo, hi.
RecordField field_of(const std::string& name, unsigned char lo, unsigned char hi) {
  unsigned char record[kRecordSize] = {};
  for (const RecordField& field : record_fields(record)) {
    if (field.name != name) continue;
    record[field.offset] = lo;
    if (field.size > 1) record[field.offset + 1] = hi;
    for (const RecordField& filled : record_fields(record))
      if (filled.name == name) return filled;
  }
  ADD_FAILURE() << "no field " << name;
  return {};
}

struct Shown {
  const char* field;
  unsigned char lo, hi;
  FieldMeaning meaning;
  const char* text;
};

const Shown kShown[] = {
    {"sys_param[0]", 0xF0, 0x00, {"t", "°C", 0.1, 1, ""}, "24.0 °C"},
    {"sys_param[0]", 0xCE, 0xFF, {"t", "°C", 0.1, 1, ""}, "-5.0 °C"},      // uint16 read signed
    {"sys_param[0]", 0xCE, 0xFF, {"t", "", 1, -1, ""}, "65486"},           // as declared
    {"analog[0]", 0x38, 0xFF, {"t", "°C", 0.1, -1, ""}, "-20.0 °C"},       // declared int16
    {"analog[0]", 0x38, 0xFF, {"t", "", 1, 0, ""}, "65336"},               // read unsigned
    {"analog[0]", 0xFF, 0xFF, {"t", "°C", 0.1, -1, ""}, "-0.1 °C"},
    {"analog[0]", 0x00, 0x00, {"t", "°C", 0.1, -1, ""}, "0.0 °C"},
    {"analog[11]", 0x9A, 0x05, {"p", "kPa", 1, -1, ""}, "1434 kPa"},
    {"analog[3]", 0x0A, 0x00, {"q", "l/h", 0.25, -1, ""}, "2.50 l/h"},
    {"switch_state[2]", 0xFF, 0, {"s", "", 1, 1, ""}, "-1"},               // a byte read signed
    {"ext82[0]", 0x80, 0, {"e", "", 2, -1, ""}, "256"},
};

TEST(FieldMap, AValueIsShownScaledWithTheDecimalsOfItsScaleAndItsUnit) {
  for (const Shown& c : kShown)
    EXPECT_EQ(scaled_text(field_of(c.field, c.lo, c.hi), c.meaning), c.text) << c.field;
}

TEST(FieldMap, TheSetpointsAreNamedFromTheStart) {
  const FieldMap map;
  ASSERT_NE(map.find("sys_param[0]"), nullptr);
  EXPECT_EQ(map.find("sys_param[0]")->name, "temperature setpoint");
  EXPECT_EQ(scaled_text(field_of("sys_param[1]", 0xCE, 0xFF), *map.find("sys_param[1]")), "-5.0 %");
  EXPECT_EQ(map.find("analog[0]"), nullptr);
}

// Each test writes its map into a folder of its own: ctest runs the tests side by side.
class FieldMapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "field-map-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
    path_ = dir_ + "/field-map.json";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string write(const std::string& text) {
    std::ofstream(path_, std::ios::trunc) << text;
    return path_;
  }
  std::string dir_;
  std::string path_;
};

TEST_F(FieldMapFile, AddsToTheSetpointsAndMayRenameThem) {
  const FieldMap map = load_field_map(write(R"({
      "analog[0]": {"name": "return air temperature", "unit": "°C", "scale": 0.1},
      "sys_param[1]": {"name": "Sollwert Feuchte", "unit": "%", "scale": 0.1, "signed": true}})"));
  ASSERT_NE(map.find("analog[0]"), nullptr);
  EXPECT_EQ(map.find("analog[0]")->unit, "°C");
  EXPECT_EQ(map.find("sys_param[1]")->name, "Sollwert Feuchte");
  EXPECT_EQ(map.find("sys_param[0]")->name, "temperature setpoint");
}

TEST_F(FieldMapFile, MarksTheFieldsOfTheBriefLine) {
  const FieldMap map = load_field_map(write(R"({
      "analog[0]": {"name": "return air temperature", "brief": "return"},
      "analog[1]": {"name": "return air humidity", "brief": true},
      "analog[2]": {"name": "supply air temperature"},
      "sys_param[0]": {"name": "Sollwert"},
      "sys_param[1]": {"name": "Sollwert Feuchte", "brief": false}})"));
  EXPECT_EQ(map.find("analog[0]")->brief, "return");
  EXPECT_EQ(map.find("analog[1]")->brief, "return air humidity");
  EXPECT_EQ(map.find("analog[2]")->brief, "");
  EXPECT_EQ(map.find("sys_param[0]")->brief, "set") << "a renamed setpoint stays in the line";
  EXPECT_EQ(map.find("sys_param[1]")->brief, "");
  EXPECT_EQ(FieldMap().find("sys_param[1]")->brief, "set RH");
}

struct BadMap {
  const char* text;
  const char* why;
};

const BadMap kBad[] = {
    {R"(["analog[0]"])", "must be a JSON object"},
    {R"({"analog[15]": {"name": "x"}})", "\"analog[15]\" is not an element of the record"},
    {R"({"device_id": {"name": "x"}})", "is not an element"},
    {R"({"stamp": {"name": "x"}})", "is not an element"},
    {R"({"analog[0]": "x"})", "must be an object"},
    {R"({"analog[0]": {"unit": "°C"}})", "needs a \"name\" text"},
    {R"({"analog[0]": {"name": "x", "scale": 0}})", "\"scale\" must be a number above 0"},
    {R"({"analog[0]": {"name": "x", "scale": "0.1"}})", "\"scale\" must be a number above 0"},
    {R"({"analog[0]": {"name": "x", "signed": 1}})", "\"signed\" must be true or false"},
    {R"({"analog[0]": {"name": "x", "units": "°C"}})", "unknown key \"units\""},
    {R"({"analog[0]": {"name": "x", "brief": 1}})", "\"brief\" must be true, false or a short"},
    {R"({"analog[0]": {"name": "x", "brief": ""}})", "\"brief\" must be true, false or a short"},
    {R"({"analog[0]": )", "is not JSON"},
    // a metric name Prometheus takes, and not one with spaces or Chinese in it
    {R"({"analog[0]": {"name": "x", "metric": "return air"}})", "\"metric\" must be a lower"},
    {R"({"analog[0]": {"name": "x", "metric": "回风温度"}})", "\"metric\" must be a lower"},
    {R"({"analog[0]": {"name": "x", "metric": "1st"}})", "\"metric\" must be a lower"},
    {R"({"analog[0]": {"name": "x", "metric": "Air"}})", "\"metric\" must be a lower"},
    {R"({"analog[0]": {"name": "x", "metric": ""}})", "\"metric\" must be a lower"},
    {R"({"analog[0]": {"name": "x", "metric": 3}})", "\"metric\" must be a lower"},
};

TEST_F(FieldMapFile, AMetricNameIsTakenAndASetpointRenamedKeepsItsOwn) {
  const FieldMap map = load_field_map(write(
      R"({"sys_param[0]": {"name": "Sollwert", "unit": "°C", "scale": 0.1},
          "analog[0]": {"name": "x", "metric": "air_2"}, "analog[1]": {"name": "y"}})"));
  EXPECT_EQ(map.find("sys_param[0]")->metric, "temperature_setpoint");
  EXPECT_EQ(map.find("analog[0]")->metric, "air_2");
  EXPECT_EQ(map.find("analog[1]")->metric, "");
}

TEST_F(FieldMapFile, AMapThatCannotBeTakenNamesTheFileTheElementAndTheFault) {
  for (const BadMap& c : kBad) {
    try {
      load_field_map(write(c.text));
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const BenchError& error) {
      EXPECT_EQ(error.status(), ExitStatus::kFile);
      const std::string message = error.what();
      EXPECT_NE(message.find("field map " + path_), std::string::npos) << message;
      EXPECT_NE(message.find(c.why), std::string::npos) << c.text << ": " << message;
    }
  }
}

// A temperature below 0 °C (of the air, outdoors) is read as such in every measured field of the
// example map that holds one.
TEST(FieldMap, TheExampleMapsTemperaturesAreSigned) {
  const FieldMap map = load_field_map(KAR_SOURCE_DIR "/examples/field-map.json");
  const std::vector<unsigned char> zero(kRecordSize, 0);
  int temperatures = 0;
  for (const RecordField& field : record_fields(zero.data())) {
    const FieldMeaning* meaning = map.find(field.name);
    if (meaning == nullptr || meaning->unit != "°C" || field.name.rfind("analog[", 0) != 0)
      continue;
    ++temperatures;
    EXPECT_EQ(scaled_text(field_of(field.name, 0x38, 0xFF), *meaning), "-20.0 °C") << field.name;
  }
  EXPECT_GE(temperatures, 3);
}

}  // namespace
}  // namespace bench
