// The groups of a record as the bench runner writes them into a kar-sim scenario: the values
// the unit sent, 16-bit ones least significant byte first and signed where the record says so;
// the host's device_id and stamp are not the unit's.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/kar_bench/files/scenario_recorder.h"

namespace bench {
namespace {

// Where the unit's groups lie in the record, written here from the record's layout.
constexpr std::size_t kAnalog = 4, kSwitchState = 34, kSysParam = 53, kExt82 = 65,
                      kAlarmBits = 78, kStamp = 88;

struct Byte {
  std::size_t offset;
  unsigned char value;
};

struct GroupCase {
  const char* what;
  std::vector<Byte> bytes;  // set in a record of zeros
  const char* group;
  Json::ArrayIndex index;
  long value;
};

const GroupCase kCases[] = {
    {"analog[0] is signed", {{kAnalog, 0xFF}, {kAnalog + 1, 0xFF}}, "analog", 0, -1},
    {"analog[1] is signed", {{kAnalog + 2, 0x00}, {kAnalog + 3, 0x80}}, "analog", 1, -32768},
    {"analog[2] is unsigned", {{kAnalog + 4, 0xFF}, {kAnalog + 5, 0xFF}}, "analog", 2, 65535},
    {"analog[7] is signed", {{kAnalog + 14, 0xFE}, {kAnalog + 15, 0xFF}}, "analog", 7, -2},
    {"analog[10] is signed", {{kAnalog + 20, 0x9C}, {kAnalog + 21, 0xFF}}, "analog", 10, -100},
    {"analog[11] is unsigned", {{kAnalog + 22, 0x9C}, {kAnalog + 23, 0xFF}}, "analog", 11, 65436},
    {"analog[14], the last", {{kAnalog + 28, 0x34}, {kAnalog + 29, 0x12}}, "analog", 14, 0x1234},
    {"switch_state, one byte each", {{kSwitchState + 18, 0xFF}}, "switch_state", 18, 255},
    {"sys_param at odd offsets, least significant byte first",
     {{kSysParam + 10, 0x34}, {kSysParam + 11, 0x12}}, "sys_param", 5, 0x1234},
    {"ext82", {{kExt82, 7}}, "ext82", 0, 7},
    {"alarm_bits, the last byte", {{kAlarmBits + 9, 0x80}}, "alarm_bits", 9, 128},
};

TEST(ScenarioGroups, EachValueAsTheRecordDeclaresIt) {
  for (const GroupCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> record(95, 0);
    for (const Byte& byte : c.bytes) record[byte.offset] = byte.value;
    const Json::Value groups = scenario_groups(record.data());
    ASSERT_TRUE(groups[c.group].isArray());
    EXPECT_EQ(groups[c.group][c.index].asInt64(), c.value);
    for (Json::ArrayIndex i = 0; i < groups[c.group].size(); ++i) {
      if (i != c.index) {
        EXPECT_EQ(groups[c.group][i].asInt64(), 0) << c.group << "[" << i << "]";
      }
    }
  }
}

TEST(ScenarioGroups, TheUnitsFiveGroupsWithoutTheHostsFields) {
  std::vector<unsigned char> record(95, 0);
  for (std::size_t i = 0; i < 4; ++i) record[i] = 0xAA;       // device_id
  for (std::size_t i = kStamp; i < 95; ++i) record[i] = 0xBB;  // stamp
  const Json::Value groups = scenario_groups(record.data());
  EXPECT_EQ(groups.getMemberNames(), (std::vector<std::string>{"alarm_bits", "analog", "ext82",
                                                               "switch_state", "sys_param"}));
  const struct {
    const char* group;
    Json::ArrayIndex size;
  } sizes[] = {{"analog", 15}, {"switch_state", 19}, {"sys_param", 6}, {"ext82", 13},
               {"alarm_bits", 10}};
  for (const auto& s : sizes) EXPECT_EQ(groups[s.group].size(), s.size) << s.group;
}

}  // namespace
}  // namespace bench
