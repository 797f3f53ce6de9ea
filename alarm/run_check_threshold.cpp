// The alarm pass of a completed round: every rule of the table reported, set or clear.
#include "alarm/alarm_rules.h"
#include "device/kar.h"

// Reports each rule's bit to the host's threshold service in table order, numbering the reports
// from check_seq_ (each takes its value, then advances it). Changes nothing but check_seq_; the
// host's answers are not used.
void KAR::RunCheckThreshold() {
  for (const kar::AlarmRule& rule : kar::kAlarmRules) {
    const bool value = ((record_.alarm_bits[rule.byte] >> rule.bit) & 1U) != 0;
    const unsigned short seq = check_seq_++;
    CheckThresholdBool(rule.level, rule.key, rule.alarm_id, *rule.alarm_type, rule.alarm_text,
                       value, seq);
  }
}
