// The alarm table (alarm_rule_rows.inc) as constant data: the texts of all rules in one block of
// characters, and beside them each rule's numbers and text lengths. Neither needs a relocation
// when the plug-in is loaded; one loop then builds the rules' strings.
#include "alarm/alarm_rules.h"

namespace {

#define KAR_ALARM_RULE(key, id, type, text, level, byte, bit) key id type text
constexpr char kRuleTexts[] =
#include "alarm/alarm_rule_rows.inc"
    ;
#undef KAR_ALARM_RULE

struct RuleRow {
  unsigned char key, id, type, text;  // lengths of the rule's texts in kRuleTexts, in order
  unsigned char level, byte, bit;
};
#define KAR_ALARM_RULE(key, id, type, text, level, byte, bit) \
  {sizeof key - 1, sizeof id - 1, sizeof type - 1, sizeof text - 1, level, byte, bit},
constexpr RuleRow kRuleRows[] = {
#include "alarm/alarm_rule_rows.inc"
};
#undef KAR_ALARM_RULE
static_assert(sizeof kRuleRows / sizeof kRuleRows[0] == kAlarmRuleCount, "one row per rule");

// Copies the next `length` characters of the texts into `text` (left empty for none); `next`
// moves past them.
void take_text(const char*& next, std::size_t length, std::string& text) {
  if (length != 0) text.assign(next, length);
  next += length;
}

}  // namespace

AlarmRules::AlarmRules() {
  const char* next = kRuleTexts;
  for (std::size_t i = 0; i < kAlarmRuleCount; ++i) {
    const RuleRow& row = kRuleRows[i];
    AlarmRule& rule = rules_[i];
    take_text(next, row.key, rule.key);
    take_text(next, row.id, rule.alarm_id);
    take_text(next, row.type, rule.own_type);
    take_text(next, row.text, rule.alarm_text);
    rule.type = row.type != 0 ? &rule.own_type : &rule.alarm_text;
    rule.level = row.level;
    rule.byte = row.byte;
    rule.bit = row.bit;
  }
}

const AlarmRules kAlarmRules;
