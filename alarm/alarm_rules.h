// The unit's 66 two-state alarms: which bit of the record's alarm_bits each one is, and what the
// host's threshold service is told about it.
#pragma once

#include <cstddef>
#include <string>

namespace kar {

// One rule as constant data: the lengths of its texts, which lie one after another in the
// table's block of characters, and its numbers.
struct AlarmRuleRow {
  unsigned char key, id, type, text;  // type 0: the type name is the alarm text itself
  unsigned char level, byte, bit;
};

struct AlarmRule {
  // Builds the rule from its row and its texts, which start at `texts`.
  AlarmRule(const char* texts, const AlarmRuleRow& row);
  AlarmRule(const AlarmRule&) = delete;  // alarm_type may point into the rule itself
  AlarmRule& operator=(const AlarmRule&) = delete;

  const std::string key;          // signal key towards the host, unique in the table
  const std::string alarm_id;     // alarm identifier
  const std::string own_type;     // the alarm type name, where it is not the alarm text
  const std::string alarm_text;   // alarm text
  const std::string* alarm_type;  // the alarm type name: own_type or alarm_text
  int level;                      // alarm level, passed on unchanged
  std::size_t byte;               // index into alarm_bits (1 to 9)
  unsigned int bit;               // bit within that byte, 0 = least significant
};

constexpr std::size_t kAlarmRuleCount = 66;

// The rules in reporting order. The table is constant character data; its strings are built
// from it once, when the plug-in is loaded, so that a pass hands the host references to ready
// strings and allocates nothing.
class AlarmRules {
 public:
  AlarmRules();
  ~AlarmRules();
  AlarmRules(const AlarmRules&) = delete;
  AlarmRules& operator=(const AlarmRules&) = delete;
  const AlarmRule* begin() const { return storage_.rules; }
  const AlarmRule* end() const { return storage_.rules + kAlarmRuleCount; }

 private:
  // Room for the rules, each built in place by the constructor from its row.
  union Storage {
    Storage() {}
    ~Storage() {}
    AlarmRule rules[kAlarmRuleCount];
  } storage_;
};
extern const AlarmRules kAlarmRules;

}  // namespace kar
