// InitSetting: the reporting mode, the per-signal names and report identifiers of mode 3, the
// diagnostic lines, and the hand-over of the whole document.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/stdout_watch.h"
#include "tests/settings/settings_fixture.h"

namespace {

using StringMap = std::map<std::string, std::string>;

// The fixture sets data_id_ to 7 and plants 42 as the host's answer, so finding 42 in `returned`
// shows that InitSetting gives back the result of the hand-over. Mode 1 is what a fresh device
// holds before any document changes it.
TEST_F(SettingsTest, EmptyDocumentStampsTheDeviceIdPrintsNothingAndIsHandedOn) {
  EXPECT_EQ(init("{}"), "");
  unsigned int device_id = 0;
  // The id is copied from the start of record_ instead of being read through a member, so the
  // check also pins its place: the first bytes of the record.
  std::memcpy(&device_id, &dev->record_, sizeof device_id);
  EXPECT_EQ(device_id, 7u);
  EXPECT_EQ(dev->b_mode_, 1);
  EXPECT_EQ(handed_on(), std::vector<Json::Value>{Json::Value(Json::objectValue)});
  EXPECT_EQ(returned, 42);
}

// One document, the whole of standard output it must cause, and the mode afterwards. Since a fresh
// device has mode 1, rows that must leave the mode alone expect 1 together with no output.
struct ModeCase {
  const char* document;
  const char* printed;
  int b_mode;
};

// Text is read as far as it forms a number: " 2x" skips the blank and stops at x, giving 2, while
// "abc" gives 0. 99999999999 does not fit an int and is expected as INT_MAX. Mode 3 adds "here 1",
// but not "here 2", because these documents have no "thresholdSetting".
const ModeCase kModeCases[] = {
    {R"({"appSetting": {"b_mode": "3"}})", "InitSetting 7 b_mode_:3\nhere 1\n", 3},
    {R"({"appSetting": {"b_mode": "2"}})", "InitSetting 7 b_mode_:2\n", 2},
    {R"({"appSetting": {"b_mode": "abc"}})", "InitSetting 7 b_mode_:0\n", 0},
    {R"({"appSetting": {"b_mode": " 2x"}})", "InitSetting 7 b_mode_:2\n", 2},
    {R"({"appSetting": {"b_mode": "-4"}})", "InitSetting 7 b_mode_:-4\n", -4},
    {R"({"appSetting": {"b_mode": "99999999999"}})", "InitSetting 7 b_mode_:2147483647\n",
     INT_MAX},
    {R"({"appSetting": {"b_mode": 3}})", "InitSetting 7 b_mode_:3\nhere 1\n", 3},
    {R"({"appSetting": {"b_mode": ""}})", "InitSetting 7 b_mode_:0\n", 0},
    // "b_mode" not read: no line, mode unchanged
    {R"({"appSetting": {"b_mode": null}})", "", 1},
    {R"({"appSetting": {}})", "", 1},
    {R"({"appSetting": "b_mode 3"})", "", 1},
    {R"({"b_mode": "3"})", "", 1},
    // modes other than 3 do not look at "thresholdSetting"
    {R"({"appSetting": {"b_mode": "1"}, "thresholdSetting": {"KAR_0": {}}})",
     "InitSetting 7 b_mode_:1\n", 1},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of ModeCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.document; }

class ModeTest : public SettingsTest, public ::testing::WithParamInterface<ModeCase> {};

// The report map must stay empty in each row: the mode 3 rows carry no "thresholdSetting", and the
// row that carries one has mode 1. The hand-over happens once whether or not a mode was read.
TEST_P(ModeTest, ReadsTheModeByTheAtoiRule) {
  EXPECT_EQ(init(GetParam().document), GetParam().printed);
  EXPECT_EQ(dev->b_mode_, GetParam().b_mode);
  EXPECT_TRUE(dev->alarm_report_ids_.empty());
  EXPECT_EQ(handed_on().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Documents, ModeTest, ::testing::ValuesIn(kModeCases));

// Mode 3 documents: a signal with all its fields, and with some missing.
struct SignalCase {
  const char* what;
  const char* signal;  // the value of "KAR_0"
  const char* field_lines;  // printed between "here KAR_0" and "mobile:"
  // NMAlarmID, ID and SignalNumber, each followed by a semicolon. A missing one leaves its place
  // empty, so without an ID the text is "N;;9;".
  const char* report;
  const char* name;  // nullptr: no entry
};

// A null counts as missing but an empty text as present, so both give an empty part in the report
// and only the null prints a line. A missing SignalName prints nothing; it shows only as an absent
// entry in signal_names_.
const SignalCase kSignalCases[] = {
    {"all fields", R"({"SignalName": "S", "NMAlarmID": "N", "ID": "I", "SignalNumber": "9"})", "",
     "N;I;9;", "S"},
    {"no NMAlarmID", R"({"SignalName": "S", "ID": "I", "SignalNumber": "9"})",
     "7 NMAlarmID is missing\n", ";I;9;", "S"},
    {"null ID", R"({"NMAlarmID": "N", "ID": null, "SignalNumber": "9"})", "7 ID is missing\n",
     "N;;9;", nullptr},
    {"empty object", "{}",
     "7 NMAlarmID is missing\n7 ID is missing\n7 SignalNumber is missing\n", ";;;", nullptr},
    {"empty texts are present", R"({"SignalName": "", "NMAlarmID": "", "ID": "", "SignalNumber": ""})",
     "", ";;;", ""},
    {"numbers count by their text", R"({"NMAlarmID": 12, "ID": true, "SignalNumber": -3})", "",
     "12;true;-3;", nullptr},
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.what; }

class SignalTest : public SettingsTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, PrintsItsLinesAndFillsTheMaps) {
  const SignalCase& c = GetParam();
  const std::string document = std::string(R"({"appSetting": {"b_mode": "3"},)") +
                               R"("thresholdSetting": {"KAR_0": )" + c.signal + "}}";

  // field_lines stands between the signal's "here" line and its "mobile:" line, so the missing
  // fields must be told before the report that lacks them.
  EXPECT_EQ(init(document), std::string("InitSetting 7 b_mode_:3\nhere 1\nhere 2\nhere KAR_0\n") +
                                c.field_lines + "mobile:KAR_0:" + c.report +
                                " level:0 value:0\n");
  EXPECT_EQ(dev->alarm_report_ids_, (StringMap{{"KAR_0", c.report}}));
  const StringMap names = c.name ? StringMap{{"KAR_0", c.name}} : StringMap{};
  EXPECT_EQ(dev->signal_names_, names);
  // The document gives neither level nor value, yet both maps must hold KAR_0 with 0 afterwards.
  EXPECT_EQ(dev->signal_levels_, (std::map<std::string, int>{{"KAR_0", 0}}));
  EXPECT_EQ(dev->signal_values_, (std::map<std::string, float>{{"KAR_0", 0.0f}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases));

// The document lists KAR_1 first, but the lines must come sorted by name: KAR_0, KAR_1,
// KAR_data_3_0. Setting b_mode_ directly keeps the "InitSetting" line out of the output.
TEST_F(SettingsTest, MembersComeInTheLibrarysOrderWithTheHostsLevelsAndValues) {
  dev->b_mode_ = 3;
  dev->signal_levels_["KAR_1"] = 2;
  dev->signal_values_["KAR_1"] = 25.5f;
  const std::string printed = init(R"({"thresholdSetting": {
      "KAR_1": {"NMAlarmID": "N1", "ID": "I1", "SignalNumber": "1"},
      "KAR_data_3_0": "not an object",
      "KAR_0": {"NMAlarmID": "N0", "ID": "I0", "SignalNumber": "0"}}})");

  // KAR_1 shows the 2 and 25.5 set before the call, so InitSetting must not reset them. The member
  // that is no object gets its "here" line and nothing more.
  EXPECT_EQ(printed,
            "here 1\nhere 2\n"
            "here KAR_0\nmobile:KAR_0:N0;I0;0; level:0 value:0\n"
            "here KAR_1\nmobile:KAR_1:N1;I1;1; level:2 value:25.5\n"
            "here KAR_data_3_0\n");
  EXPECT_EQ(dev->alarm_report_ids_, (StringMap{{"KAR_0", "N0;I0;0;"}, {"KAR_1", "N1;I1;1;"}}));
  // count() looks without inserting; operator[] would create the very entry that must not exist.
  EXPECT_EQ(dev->signal_levels_.count("KAR_data_3_0"), 0u);
}

// The second document has no "appSetting", so its output can start with "here 1" only if mode 3
// outlived the first call.
TEST_F(SettingsTest, LaterCallsReplaceEntriesKeepOthersAndKeepMode3) {
  init(R"({"appSetting": {"b_mode": "3"}, "thresholdSetting": {
      "KAR_0": {"SignalName": "first", "NMAlarmID": "A"},
      "KAR_1": {"SignalName": "kept", "NMAlarmID": "B"}}})");
  // Changing the id between the calls shows that it is read anew each time: the missing-field
  // lines say 8, and the record is stamped with 8.
  dev->data_id_ = 8;
  const std::string printed =
      init(R"({"thresholdSetting": {"KAR_0": {"SignalName": "second", "NMAlarmID": "C"}}})");

  EXPECT_EQ(printed,
            "here 1\nhere 2\nhere KAR_0\n8 ID is missing\n8 SignalNumber is missing\n"
            "mobile:KAR_0:C;;; level:0 value:0\n");
  EXPECT_EQ(dev->signal_names_, (StringMap{{"KAR_0", "second"}, {"KAR_1", "kept"}}));
  EXPECT_EQ(dev->alarm_report_ids_, (StringMap{{"KAR_0", "C;;;"}, {"KAR_1", "B;;;"}}));
  unsigned int device_id = 0;
  std::memcpy(&device_id, &dev->record_, sizeof device_id);
  EXPECT_EQ(device_id, 8u);
  EXPECT_EQ(handed_on().size(), 2u);
}

// Standard output that notes what each flush carries out.
class FlushWatch : public StdoutWatch {
 public:
  std::vector<std::string> flushes;

 protected:
  // The pending text is noted before the base class carries out the flush, as afterwards it no
  // longer counts as unflushed. Each flush adds an entry, even one with nothing pending, so a
  // needless flush would break the expected list.
  int sync() override {
    flushes.push_back(unflushed());
    return StdoutWatch::sync();
  }
};

TEST_F(SettingsTest, EveryLineIsFlushedByItself) {
  std::vector<std::string> flushes;
  {
    FlushWatch watch;
    // Called on dev directly, because init() would put its own capture on standard output in place
    // of this watch.
    dev->InitSetting(document(R"({"appSetting": {"b_mode": "3"},
                                 "thresholdSetting": {"KAR_0": {"ID": "I"}, "KAR_1": 1}})"));
    EXPECT_EQ(watch.unflushed(), "");
    // Copied out because the watch ends with this block, and the comparison runs after it.
    flushes = watch.flushes;
  }
  EXPECT_EQ(flushes, (std::vector<std::string>{
                         "InitSetting 7 b_mode_:3\n", "here 1\n", "here 2\n", "here KAR_0\n",
                         "7 NMAlarmID is missing\n", "7 SignalNumber is missing\n",
                         "mobile:KAR_0:;I;; level:0 value:0\n", "here KAR_1\n"}));
}

// "port" and "other" have no part in the printed lines or the maps, yet they must reach the host
// too. The comparison covers the whole nested value.
TEST_F(SettingsTest, TheWholeDocumentIsHandedOnUnchanged) {
  const Json::Value settings = document(
      R"({"appSetting": {"b_mode": "3", "port": "x"}, "thresholdSetting": {"KAR_0": {}},
          "other": [1, 2]})");
  init_with(settings);
  EXPECT_EQ(handed_on(), std::vector<Json::Value>{settings});
  EXPECT_EQ(returned, 42);
}

}  // namespace
