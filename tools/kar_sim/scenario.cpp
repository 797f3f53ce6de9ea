#include "tools/kar_sim/scenario.h"

#include <cstdint>

#include "tools/common/json_file.h"

namespace sim {

const GroupShape kGroups[kGroupCount] = {
    {"analog", 15, 2, 0x42, 30},
    {"switch_state", 19, 1, 0x43, 19},
    {"sys_param", 6, 2, 0x47, 12},
    {"ext82", 13, 1, 0x82, 13},
    {"alarm_bits", 10, 1, 0x85, 11},  // the unit sends one byte more than its ten alarm bytes
};

namespace {

constexpr char kSteps[] = "steps";
constexpr char kAfter[] = "after_s";

// The first key of object that is neither a group nor one of extra; empty when there is none.
std::string unknown_key(const Json::Value& object, const char* extra) {
  for (const std::string& key : object.getMemberNames()) {
    bool known = key == extra;
    for (const GroupShape& shape : kGroups) known = known || key == shape.key;
    if (!known) return key;
  }
  return {};
}

// Reads the group named by shape from object, if present. Returns false with a message when it
// is not an array of exactly shape.count integers that fit shape.width.
bool read_group(const Json::Value& object, const GroupShape& shape, bool& present,
                std::vector<unsigned>& out, std::string& error) {
  present = object.isMember(shape.key);
  if (!present) return true;
  const Json::Value& list = object[shape.key];
  const long low = shape.width == 2 ? -32768 : 0;
  const long high = shape.width == 2 ? 65535 : 255;
  const unsigned mask = shape.width == 2 ? 0xFFFF : 0xFF;
  if (!list.isArray() || list.size() != shape.count) {
    error = std::string("\"") + shape.key + "\" must be an array of " +
            std::to_string(shape.count) + " integers";
    return false;
  }
  out.clear();
  for (const Json::Value& value : list) {
    if (!value.isInt64() || value.asInt64() < low || value.asInt64() > high) {
      error = std::string("\"") + shape.key + "\" holds a value outside " + std::to_string(low) +
              " to " + std::to_string(high);
      return false;
    }
    out.push_back(static_cast<unsigned>(value.asInt64()) & mask);
  }
  return true;
}

}  // namespace

Scenario default_scenario() {
  Scenario scenario;
  scenario.start.groups[kAnalog] = {245, 500, 260, 180, 120, 0, 0, 230, 210, 80, 95,
                                    1450, 1380, 0, 0};
  scenario.start.groups[kSwitchState] = std::vector<unsigned>(kGroups[kSwitchState].count, 0);
  scenario.start.groups[kSwitchState][kUnitOnByte] = 1;
  scenario.start.groups[kSysParam] = {240, 500, 10, 50, 320, 150};
  scenario.start.groups[kExt82] = std::vector<unsigned>(kGroups[kExt82].count, 0);
  scenario.start.groups[kAlarmBits] = std::vector<unsigned>(kGroups[kAlarmBits].count, 0);
  return scenario;
}

bool parse_scenario(const Json::Value& document, Scenario& out, std::string& error) {
  if (!document.isObject()) {
    error = "a scenario must be a JSON object";
    return false;
  }
  const std::string unknown = unknown_key(document, kSteps);
  if (!unknown.empty()) {
    error = "unknown key \"" + unknown +
            "\" (analog, switch_state, sys_param, ext82, alarm_bits, steps)";
    return false;
  }
  Scenario scenario = default_scenario();
  for (int g = 0; g < kGroupCount; ++g) {
    bool present = false;
    std::vector<unsigned> values;
    if (!read_group(document, kGroups[g], present, values, error)) return false;
    if (present) scenario.start.groups[g] = values;
  }
  const Json::Value& steps = document[kSteps];
  if (!steps.isNull() && !steps.isArray()) {
    error = "\"steps\" must be an array";
    return false;
  }
  for (const Json::Value& entry : steps) {
    if (!entry.isObject() || !entry[kAfter].isNumeric() || entry[kAfter].asDouble() < 0) {
      error = "every step needs \"after_s\", a number of seconds from 0";
      return false;
    }
    const std::string unknown_in_step = unknown_key(entry, kAfter);
    if (!unknown_in_step.empty()) {
      error = "step: unknown key \"" + unknown_in_step + "\" (after_s and the groups)";
      return false;
    }
    Step step;
    step.after_s = entry[kAfter].asDouble();
    for (int g = 0; g < kGroupCount; ++g) {
      bool present = false;
      std::vector<unsigned> values;
      if (!read_group(entry, kGroups[g], present, values, error)) {
        error = "step: " + error;
        return false;
      }
      if (present) step.changes.emplace_back(static_cast<GroupId>(g), values);
    }
    scenario.steps.push_back(step);
  }
  out = scenario;
  return true;
}

ScenarioLoad load_scenario(const std::string& path, Scenario& out, std::string& error) {
  Json::Value document;
  const tools::JsonProblem problem = tools::read_json_file(path, document, error);
  if (problem != tools::JsonProblem::kNone) {
    error = "scenario " + path + " " + error;
    return problem == tools::JsonProblem::kFile ? ScenarioLoad::kFileProblem
                                                : ScenarioLoad::kNotScenario;
  }
  if (!parse_scenario(document, out, error)) {
    error = "scenario " + path + ": " + error;
    return ScenarioLoad::kNotScenario;
  }
  return ScenarioLoad::kLoaded;
}

std::vector<unsigned char> group_info(const UnitState& state, GroupId group) {
  const GroupShape& shape = kGroups[group];
  std::vector<unsigned char> info;
  info.reserve(shape.info_bytes);
  for (unsigned value : state.groups[group])
    for (int shift = 8 * (static_cast<int>(shape.width) - 1); shift >= 0; shift -= 8)
      info.push_back(static_cast<unsigned char>(value >> shift & 0xFF));
  info.resize(shape.info_bytes, 0);
  return info;
}

Json::Value state_document(const UnitState& state) {
  Json::Value document(Json::objectValue);
  for (int g = 0; g < kGroupCount; ++g) {
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < state.groups[g].size(); ++i) {
      const unsigned value = state.groups[g][i];
      const bool is_signed = g == kAnalog && i < sizeof kSignedAnalog && kSignedAnalog[i];
      if (is_signed)
        list.append(static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(value))));
      else
        list.append(value);
    }
    document[kGroups[g].key] = list;
  }
  return document;
}

bool is_state_text(const std::string& text) {
  Json::Value document;
  std::string error;
  if (tools::parse_json_text(text, document, error) != tools::JsonProblem::kNone ||
      !document.isObject() || document.empty())
    return false;
  auto one_unit = [](const Json::Value& unit) {
    if (!unit.isObject() || unit.size() != kGroupCount) return false;
    for (const GroupShape& shape : kGroups)
      if (!unit[shape.key].isArray()) return false;
    return true;
  };
  if (one_unit(document)) return true;
  for (const std::string& address : document.getMemberNames())
    if (address.find_first_not_of("0123456789") != std::string::npos ||
        !one_unit(document[address]))
      return false;
  return true;
}

}  // namespace sim
