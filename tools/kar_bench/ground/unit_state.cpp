#include "tools/kar_bench/ground/unit_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

namespace {

// The alarms a technician attends to first, the gravest first: danger to the room, then a unit
// that stops or cannot cool. Any other alarm set follows them in the plug-in's reporting order.
const char* const kGravestFirst[] = {
    "KAR_18",  // fire
    "KAR_17",  // smoke
    "KAR_32",  // water on the floor
    "KAR_26",  // mains supply lost
    "KAR_30", "KAR_31", "KAR_27", "KAR_28", "KAR_29",  // the mains
    "KAR_53", "KAR_54", "KAR_55", "KAR_56", "KAR_57", "KAR_58", "KAR_59", "KAR_60",  // lock-outs
    "KAR_data_3_5",  // airflow lost
    "KAR_0", "KAR_1", "KAR_2", "KAR_3", "KAR_4", "KAR_5", "KAR_6", "KAR_7",  // the circuits
    "KAR_13", "KAR_data_2_7",  // the room's temperature
};

struct SetpointAt {
  const char* element;
  const SetpointKind* kind;
};

const SetpointAt kSetpoints[] = {
    {"sys_param[0]", &kTemperatureSetpoint},
    {"sys_param[1]", &kHumiditySetpoint},
};

}  // namespace

std::size_t gravity_rank(const std::string& key) {
  const std::size_t count = sizeof kGravestFirst / sizeof kGravestFirst[0];
  for (std::size_t i = 0; i < count; ++i)
    if (key == kGravestFirst[i]) return i;
  return count;
}

bool is_danger(const std::string& key) { return gravity_rank(key) < kDangerRanks; }

UnitState unit_state(const unsigned char* record, const std::vector<std::string>& line_extras,
                     const SetpointPolicy& policy) {
  UnitState state;
  for (const std::string& extra : line_extras)
    if (!extra.empty() &&
        std::find(state.line_extras.begin(), state.line_extras.end(), extra) ==
            state.line_extras.end())
      state.line_extras.push_back(extra);
  if (record == nullptr) return state;
  state.record_read = true;
  state.alarms = alarms_set_in(record);
  std::stable_sort(state.alarms.begin(), state.alarms.end(),
                   [](const AlarmReport& a, const AlarmReport& b) {
                     return gravity_rank(a.key) < gravity_rank(b.key);
                   });
  for (const RecordField& field : record_fields(record))
    for (const SetpointAt& setpoint : kSetpoints) {
      if (field.name != setpoint.element) continue;
      const long tenths = static_cast<std::int16_t>(field.value);
      if (plausible_tenths(*setpoint.kind, tenths, policy)) continue;
      char text[160];
      std::snprintf(text, sizeof text, "%s %.1f %s (plausible %s)", setpoint.kind->what,
                    static_cast<double>(tenths) / 10, setpoint.kind->unit,
                    plausible_range_text(*setpoint.kind, policy).c_str());
      state.implausible.push_back(text);
    }
  return state;
}

std::string unit_state_text(const UnitState& state) {
  std::vector<std::string> parts;
  if (!state.record_read) {
    parts.push_back("no record read");
  } else {
    const std::size_t set = state.alarms.size();
    if (set == 0)
      parts.push_back("no alarm standing");
    else
      parts.push_back(std::to_string(set) +
                      (set == 1 ? " alarm standing, " : " alarms standing, the most severe ") +
                      alarm_line(state.alarms.front()));
    std::string setpoints;
    for (const std::string& one : state.implausible)
      setpoints += (setpoints.empty() ? "" : ", ") + one;
    parts.push_back(setpoints.empty() ? "setpoints plausible"
                                      : "setpoints outside the plausible range: " + setpoints);
  }
  std::string extras;
  for (const std::string& extra : state.line_extras) extras += (extras.empty() ? "" : "; ") + extra;
  parts.push_back(extras.empty() ? "nothing else on the line" : "the line also carried " + extras);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

Json::Value unit_state_json(const UnitState& state) {
  Json::Value json(Json::objectValue);
  json["record_read"] = state.record_read;
  json["alarms_standing"] = static_cast<Json::UInt>(state.alarms.size());
  if (!state.alarms.empty()) {
    json["most_severe"] = state.alarms.front().key;
    json["most_severe_text"] = alarm_line(state.alarms.front());
  }
  json["implausible"] = Json::Value(Json::arrayValue);
  for (const std::string& one : state.implausible) json["implausible"].append(one);
  json["line_extras"] = Json::Value(Json::arrayValue);
  for (const std::string& extra : state.line_extras) json["line_extras"].append(extra);
  json["text"] = unit_state_text(state);
  return json;
}

}  // namespace bench
