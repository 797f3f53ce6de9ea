// The alarm table (alarm_rule_rows.inc) as constant data: the texts of all rules in one block of
// characters, and beside them each rule's numbers and text lengths. Neither needs a relocation
// when the plug-in is loaded; one loop then builds the rules' strings.
#include "alarm/alarm_rules.h"

#include <new>

namespace kar {
namespace {

#define KAR_ALARM_RULE(key, id, type, text, level, byte, bit) key id type text
constexpr char kRuleTexts[] =
#include "alarm/alarm_rule_rows.inc"
    ;
#undef KAR_ALARM_RULE

#define KAR_ALARM_RULE(key, id, type, text, level, byte, bit) \
  {sizeof key - 1, sizeof id - 1, sizeof type - 1, sizeof text - 1, level, byte, bit},
constexpr AlarmRuleRow kRuleRows[] = {
#include "alarm/alarm_rule_rows.inc"
};
#undef KAR_ALARM_RULE
static_assert(sizeof kRuleRows / sizeof kRuleRows[0] == kAlarmRuleCount, "one row per rule");

}  // namespace

AlarmRule::AlarmRule(const char* texts, const AlarmRuleRow& row)
    : key(texts, row.key),
      alarm_id(texts + row.key, row.id),
      own_type(texts + row.key + row.id, row.type),
      alarm_text(texts + row.key + row.id + row.type, row.text),
      alarm_type(row.type != 0 ? &own_type : &alarm_text),
      level(row.level),
      byte(row.byte),
      bit(row.bit) {}

AlarmRules::AlarmRules() {
  const char* texts = kRuleTexts;
  for (std::size_t i = 0; i < kAlarmRuleCount; ++i) {
    const AlarmRuleRow& row = kRuleRows[i];
    new (&storage_.rules[i]) AlarmRule(texts, row);
    texts += row.key + row.id + row.type + row.text;
  }
}

AlarmRules::~AlarmRules() {
  for (std::size_t i = kAlarmRuleCount; i != 0; --i) storage_.rules[i - 1].~AlarmRule();
}

const AlarmRules kAlarmRules;

}  // namespace kar
