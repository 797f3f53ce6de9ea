// The unit's 66 two-state alarms: which bit of the record's alarm_bits each one is, and what the
// host's threshold service is told about it.
#pragma once

#include <cstddef>
#include <string>

namespace kar {

struct AlarmRule {
  std::string key;         // signal key towards the host, unique in the table
  std::string alarm_id;    // alarm identifier
  std::string alarm_type;  // alarm type name
  std::string alarm_text;  // alarm text
  int level;               // alarm level, passed on unchanged
  std::size_t byte;        // index into alarm_bits (1 to 9)
  unsigned int bit;        // bit within that byte, 0 = least significant
};

constexpr std::size_t kAlarmRuleCount = 66;

// The rules in reporting order. The texts are built once, when the plug-in is loaded, so that
// a pass hands the host references to ready strings and allocates nothing.
extern const AlarmRule kAlarmRules[kAlarmRuleCount];

}  // namespace kar
