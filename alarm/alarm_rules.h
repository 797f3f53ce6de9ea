// The unit's 66 two-state alarms: which bit of the record's alarm_bits each one is, and what the
// host's threshold service is told about it.
#pragma once

#include <cstddef>
#include <string>

struct AlarmRule {
  std::string key;          // signal key towards the host, unique in the table
  std::string alarm_id;     // alarm identifier
  const std::string* type;  // alarm type name: own_type, or alarm_text where they are the same
  std::string alarm_text;   // alarm text
  int level;                // alarm level, passed on unchanged
  std::size_t byte;         // index into alarm_bits (1 to 9)
  unsigned int bit;         // bit within that byte, 0 = least significant
  std::string own_type;     // the type name where it is not the alarm text
};

constexpr std::size_t kAlarmRuleCount = 66;

// The rules in reporting order. The table is constant character data; its strings are built
// from it once, when the plug-in is loaded, so that a pass hands the host references to ready
// strings and allocates nothing.
class AlarmRules {
 public:
  AlarmRules();
  AlarmRules(const AlarmRules&) = delete;  // the rules point into themselves
  AlarmRules& operator=(const AlarmRules&) = delete;
  const AlarmRule* begin() const { return rules_; }
  const AlarmRule* end() const { return rules_ + kAlarmRuleCount; }

 private:
  AlarmRule rules_[kAlarmRuleCount];
};
extern const AlarmRules kAlarmRules;
