// What the simulated unit knows: the five groups of data it answers the poll requests with, and
// a scenario that changes them over time.
//
// Scenario file (the document kar-bench --record writes):
//
//   {"analog":[15], "switch_state":[19], "sys_param":[6], "ext82":[13], "alarm_bits":[10],
//    "steps":[{"after_s":N, <any of the groups, replacing them>}, ...]}
//
// Every group is optional (the built-in default fills what is missing) and, when given, holds
// exactly its number of integers: bytes 0 to 255, 16-bit values -32768 to 65535 (a negative
// value is sent in two's complement). `after_s` counts seconds since the simulator started.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

namespace sim {

enum GroupId { kAnalog, kSwitchState, kSysParam, kExt82, kAlarmBits, kGroupCount };

// One group as the unit holds and sends it.
struct GroupShape {
  const char* key;         // its name in the scenario
  std::size_t count;       // values in the group
  unsigned width;          // bytes per value on the line, most significant first
  unsigned char cid2;      // the poll request it answers
  std::size_t info_bytes;  // INFO of that reply: the values, then zero bytes
};
extern const GroupShape kGroups[kGroupCount];

// The analog values the unit sends as signed 16 bits (elements 0, 1 and 7 to 10), written apart
// from the plug-in's record on purpose, as the unit's other codes are (unit.h).
constexpr bool kSignedAnalog[15] = {true, true, false, false, false, false, false, true,
                                    true, true, true,  false, false, false, false};

// Where the unit keeps what it is told to change (documented in kar-sim --help).
constexpr std::size_t kUnitOnByte = 0;       // switch_state[0]: 1 running, 0 stopped
constexpr std::size_t kTempSetpoint = 0;     // sys_param[0]: temperature setpoint, tenths
constexpr std::size_t kHumiditySetpoint = 1; // sys_param[1]: humidity setpoint, tenths

// The unit's current values, each reduced to its width (a 16-bit value as 0 to 65535).
struct UnitState {
  std::array<std::vector<unsigned>, kGroupCount> groups;
};

struct Step {
  double after_s = 0;
  std::vector<std::pair<GroupId, std::vector<unsigned>>> changes;
};

struct Scenario {
  UnitState start;
  std::vector<Step> steps;  // in the order given
};

// A running unit: sensible air, the unit on, setpoints 24.0 and 50.0, no alarms.
Scenario default_scenario();

// Reads a scenario document on top of the default. Returns false with a message that names the
// offending key when the document does not have the form above, also for a key it does not know
// (a misspelt group would otherwise leave the default in place unnoticed).
bool parse_scenario(const Json::Value& document, Scenario& out, std::string& error);

enum class ScenarioLoad {
  kLoaded,
  kFileProblem,  // not a regular file, or unreadable
  kNotScenario,  // not JSON (also nested too deep), or not of the form above
};
// Reads a scenario file; the message names the file and what is wrong.
ScenarioLoad load_scenario(const std::string& path, Scenario& out, std::string& error);

// The INFO of the reply to the poll request of group: its values on the line, padded.
std::vector<unsigned char> group_info(const UnitState& state, GroupId group);

// The state as a scenario document without steps, each element read as the record declares
// it (as kar-bench --record writes it): analog[7] of 0xFFF1 is -15, a uint16 0 to 65535.
Json::Value state_document(const UnitState& state);

// True when text is what --state-out writes: a state document, or an object of them by
// address.
bool is_state_text(const std::string& text);

}  // namespace sim
