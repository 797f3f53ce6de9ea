// The tools' English glosses of the plug-in's alarm texts, and the alarms a record sets.
#include "tools/kar_bench/ground/alarm_glosses.h"

#include <gtest/gtest.h>

#include <set>

#include "alarm/alarm_rules.h"

namespace bench {
namespace {

TEST(AlarmGloss, EveryAlarmOfThePluginsTableHasAGlossOfItsOwn) {
  std::set<std::string> glosses;
  for (const kar::AlarmRule& rule : kar::kAlarmRules) {
    const std::string gloss = alarm_gloss(rule.key);
    EXPECT_FALSE(gloss.empty()) << rule.key << " " << rule.alarm_text;
    glosses.insert(gloss);
  }
  EXPECT_EQ(glosses.size(), kar::kAlarmRuleCount) << "two alarms share a gloss";
  EXPECT_EQ(alarm_gloss("KAR_11"), "");  // a number the table does not use
}

TEST(AlarmGloss, TheAlarmsSetInARecordAreThoseOfItsBits) {
  unsigned char record[95] = {};
  record[78 + 1] = 0x80 | 0x01;  // bit 7: KAR_6; bit 0 is read by no rule
  record[78 + 9] = 0x20 | 0xC0;  // bit 5: KAR_60; bits 6, 7 unread
  record[78 + 0] = 0xFF;         // alarm_bits[0] is read by no rule
  std::vector<std::string> keys;
  for (const AlarmReport& alarm : alarms_set_in(record)) keys.push_back(alarm.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"KAR_6", "KAR_60"}));
  EXPECT_EQ(alarms_set_in(record)[1].seq, 66u);
}

}  // namespace
}  // namespace bench
