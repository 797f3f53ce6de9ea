// Settings documents of any shape reach the host as skipped or missing settings, never as an
// exception: jsoncpp throws Json::LogicError for a lookup by name in a value that is neither an
// object nor null, and for the text of an array or object.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/settings/settings_fixture.h"

namespace {

struct OddCase {
  const char* what;
  int b_mode_before;
  const char* document;
  const char* printed;
  int b_mode_after;
  int reports;  // entries of alarm_report_ids_ afterwards
  int names;    // entries of signal_names_ afterwards
};

const OddCase kOddCases[] = {
    // a root that cannot hold members: nothing in it is read
    {"array root", 1, R"([{"appSetting": {"b_mode": "3"}}])", "", 1, 0, 0},
    {"array root in mode 3", 3, R"([{"thresholdSetting": {"KAR_0": {}}}])", "here 1\n", 3, 0, 0},
    {"text root", 3, R"("appSetting")", "here 1\n", 3, 0, 0},
    {"number root", 1, "7", "", 1, 0, 0},
    {"null root", 3, "null", "here 1\n", 3, 0, 0},
    // "appSetting" or "b_mode" of the wrong kind
    {"appSetting array", 1, R"({"appSetting": [{"b_mode": "3"}]})", "", 1, 0, 0},
    {"b_mode array", 1, R"({"appSetting": {"b_mode": ["3"]}})", "", 1, 0, 0},
    {"b_mode object", 2, R"({"appSetting": {"b_mode": {"v": "3"}}})", "", 2, 0, 0},
    // "thresholdSetting" that holds no named members
    {"thresholdSetting array", 3, R"({"thresholdSetting": [{"NMAlarmID": "N"}, "KAR_0"]})",
     "here 1\nhere 2\n", 3, 0, 0},
    {"thresholdSetting text", 3, R"({"thresholdSetting": "KAR_0"})", "here 1\nhere 2\n", 3, 0, 0},
    {"thresholdSetting number", 3, R"({"thresholdSetting": 5})", "here 1\nhere 2\n", 3, 0, 0},
    {"thresholdSetting null", 3, R"({"thresholdSetting": null})", "here 1\n", 3, 0, 0},
    // members that are not objects, fields without a text form
    {"member array", 3, R"({"thresholdSetting": {"KAR_0": [{"NMAlarmID": "N"}]}})",
     "here 1\nhere 2\nhere KAR_0\n", 3, 0, 0},
    {"member number", 3, R"({"thresholdSetting": {"KAR_0": 1}})", "here 1\nhere 2\nhere KAR_0\n",
     3, 0, 0},
    {"fields array and object", 3,
     R"({"thresholdSetting": {"KAR_0": {"SignalName": ["S"], "NMAlarmID": {"a": "N"},
         "ID": [], "SignalNumber": {}}}})",
     "here 1\nhere 2\nhere KAR_0\n7 NMAlarmID is missing\n7 ID is missing\n"
     "7 SignalNumber is missing\nmobile:KAR_0:;;; level:0 value:0\n",
     3, 1, 0},
    {"one field array, the others text", 3,
     R"({"thresholdSetting": {"KAR_0": {"SignalName": "S", "NMAlarmID": "N", "ID": [1],
         "SignalNumber": "9"}}})",
     "here 1\nhere 2\nhere KAR_0\n7 ID is missing\nmobile:KAR_0:N;;9; level:0 value:0\n", 3, 1,
     1},
};

void PrintTo(const OddCase& c, std::ostream* out) { *out << c.what; }

class OddDocumentTest : public SettingsTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddDocumentTest, IsSkippedOrCountsAsMissingAndIsStillHandedOn) {
  const OddCase& c = GetParam();
  dev->b_mode_ = c.b_mode_before;
  const Json::Value settings = document(c.document);
  std::string printed;
  ASSERT_NO_THROW(printed = init_with(settings));
  EXPECT_EQ(printed, c.printed);
  EXPECT_EQ(dev->b_mode_, c.b_mode_after);
  EXPECT_EQ(dev->alarm_report_ids_.size(), static_cast<std::size_t>(c.reports));
  EXPECT_EQ(dev->signal_names_.size(), static_cast<std::size_t>(c.names));
  EXPECT_EQ(handed_on().size(), 1u);
  EXPECT_EQ(returned, 42);
}

INSTANTIATE_TEST_SUITE_P(Documents, OddDocumentTest, ::testing::ValuesIn(kOddCases));

TEST_F(SettingsTest, DeeplyNestedFieldCountsAsMissing) {
  // Deeper than any reader would take; the host may build such a value itself.
  Json::Value deep(Json::arrayValue);
  for (int i = 0; i < 5000; ++i) {
    Json::Value outer(Json::arrayValue);
    outer.append(std::move(deep));
    deep = std::move(outer);
  }
  Json::Value settings = document(R"({"thresholdSetting": {"KAR_0": {"ID": "I"}}})");
  settings["thresholdSetting"]["KAR_0"]["NMAlarmID"] = std::move(deep);
  dev->b_mode_ = 3;

  std::string printed;
  ASSERT_NO_THROW(printed = init_with(settings));
  EXPECT_EQ(printed,
            "here 1\nhere 2\nhere KAR_0\n7 NMAlarmID is missing\n7 SignalNumber is missing\n"
            "mobile:KAR_0:;I;; level:0 value:0\n");
}

}  // namespace
