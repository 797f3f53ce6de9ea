// A setpoint request looked at in the unit's next record: what the record shows of it.
#pragma once

#include <optional>
#include <string>

#include "tools/kar_bench/ground/event_sink.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

// The element the check looks at in its record; nullopt when no record came.
std::optional<RecordField> checked_field(const ControlCheck& check);

// What the look at the unit's record found of a control: "done" (acknowledged and seen),
// "not seen" (acknowledged, the record shows otherwise), "not checked" (acknowledged, no record
// came), else the outcome's words.
std::string control_check_verdict(const ControlCheck& check);

}  // namespace bench
