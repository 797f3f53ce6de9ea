// The record layout resolved once per history: every 16-bit value of fields of many scales is
// shown as the field map's own scaled_text() shows it, and its JSON number is the shortest
// decimal that reads back as the value the record holds.
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/views/record_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bench {
namespace {

constexpr char kMap[] = R"({
  "analog[0]": {"name": "a", "unit": "°C", "scale": 0.1},
  "analog[2]": {"name": "b", "scale": 0.25},
  "analog[3]": {"name": "c", "scale": 0.01, "signed": true},
  "analog[4]": {"name": "d", "scale": 1},
  "analog[5]": {"name": "e", "scale": 2, "signed": true},
  "analog[6]": {"name": "f", "scale": 0.001},
  "analog[7]": {"name": "g", "scale": 0.123456789},
  "analog[8]": {"name": "h", "scale": 40000.5},
  "analog[9]": {"name": "i", "scale": 12.5, "signed": false},
  "switch_state[0]": {"name": "j"}
})";

TEST(RecordLayout, EveryValueOfEveryScaleIsShownAsTheFieldMapShowsIt) {
  const std::string path = testing::TempDir() + "record_layout_test_map.json";
  std::ofstream(path) << kMap;
  const FieldMap map = load_field_map(path);
  std::filesystem::remove(path);
  const RecordLayout layout(map);
  int mapped = 0;
  for (const LaidField& laid : layout.fields()) {
    if (laid.meaning == nullptr) continue;
    ++mapped;
    const unsigned long span = 1UL << (8 * laid.size);
    for (unsigned long bits = 0; bits < span; ++bits) {
      unsigned char record[kRecordSize] = {};
      for (std::size_t i = 0; i < laid.size; ++i) record[laid.offset + i] = bits >> (8 * i) & 0xFF;
      RecordField field;
      field.name = laid.name;
      field.offset = laid.offset;
      field.size = laid.size;
      field.type = laid.type;
      field.value = RecordLayout::declared(record, laid);
      const long meant = RecordLayout::meant(record, laid);
      std::string shown;
      RecordLayout::append_shown(shown, meant, laid);
      const std::string expected = scaled_text(field, *laid.meaning);
      ASSERT_EQ(shown + (laid.meaning->unit.empty() ? "" : " " + laid.meaning->unit), expected)
          << laid.name << " " << bits;
      std::string json;
      RecordLayout::append_json_scaled(json, meant, laid);
      ASSERT_NE(json.find_first_of(".e"), std::string::npos) << json;
      // the value the record holds: the shown decimal where the scale has exact steps, else
      // the product itself
      const double held = laid.steps != 0 ? std::strtod(shown.c_str(), nullptr)
                                          : scaled_value(field, *laid.meaning);
      ASSERT_EQ(std::strtod(json.c_str(), nullptr), held) << laid.name << " " << json;
      if (json.size() > 3 && json.find('e') == std::string::npos) {
        std::string shorter = json.substr(0, json.size() - 1);  // one digit less reads otherwise
        if (shorter.back() != '.') {
          ASSERT_NE(std::strtod(shorter.c_str(), nullptr), held) << laid.name << " " << json;
        }
      }
    }
  }
  EXPECT_EQ(mapped, 12);  // the ten above and the two setpoints
}

}  // namespace
}  // namespace bench
