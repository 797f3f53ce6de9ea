#include "tools/kar_bench/ground/control_check.h"

#include "tools/kar_bench/ground/control_words.h"

namespace bench {

std::optional<RecordField> checked_field(const ControlCheck& check) {
  if (check.record.size() != kRecordSize) return std::nullopt;
  for (const RecordField& field : record_fields(check.record.data()))
    if (field.name == check.element) return field;
  return std::nullopt;
}

std::string control_check_verdict(const ControlCheck& check) {
  // One whose answer never came is judged by the record alone, as an acknowledged one is.
  if (check.outcome != kOutcomeDone && !check.unknown) return outcome_text(check.outcome);
  const std::optional<RecordField> field = checked_field(check);
  if (!field) return check.unknown ? "unknown" : "not checked";
  if (field->value == check.asked) return "done";
  return check.unknown ? "not carried out" : "not seen";
}

}  // namespace bench
