// What a unit itself says, beside the line's verdict on it: the alarms standing in its record,
// its setpoints that lie outside the plausible range, and what else its line carried (noise,
// another address's frames, another type of device).
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "tools/kar_bench/ground/alarm_report.h"
#include "tools/kar_bench/ground/setpoint_check.h"

namespace bench {

struct UnitState {
  bool record_read = false;
  std::vector<AlarmReport> alarms;       // set in the record, the most severe first
  std::vector<std::string> implausible;  // "temperature setpoint -1406.3 °C (plausible 5 to 40 °C)"
  std::vector<std::string> line_extras;  // "7 bytes that are no frame", each once
};

// The state of the 95-byte record (nullptr: none was read), with what else the line carried.
// Where the alarm stands among those a technician attends to first: 0 the gravest (fire), the
// same for all others, which come after them.
std::size_t gravity_rank(const std::string& key);
// The first ranks: a danger to the room and what is in it (fire, smoke, water, the mains lost).
constexpr std::size_t kDangerRanks = 4;
bool is_danger(const std::string& key);

UnitState unit_state(const unsigned char* record, const std::vector<std::string>& line_extras,
                     const SetpointPolicy& policy);

// "3 alarms standing, the most severe KAR_18 火警传感器报警 (fire sensor); temperature setpoint
// -1406.3 °C (plausible 5 to 40 °C); the line also carried 7 bytes that are no frame", or
// "no alarm standing, setpoints plausible, nothing else on the line".
std::string unit_state_text(const UnitState& state);

// The state as the "unit_state" member of a JSON event: alarms_standing, most_severe (key),
// most_severe_text, implausible, line_extras, text.
Json::Value unit_state_json(const UnitState& state);

}  // namespace bench
