#include "tests/reliability/stepped_unit.h"

#include <iterator>

namespace {

// The record's groups, as its layout places them (written here, not taken from the plug-in).
struct Group {
  const char* key;
  std::size_t offset, count, width;  // width 2: 16 bits, stored low byte first
};
constexpr Group kGroups[] = {
    {"analog", 4, 15, 2}, {"switch_state", 34, 19, 1}, {"sys_param", 53, 6, 2},
    {"ext82", 65, 13, 1}, {"alarm_bits", 78, 10, 1},
};

// Element n of group g at step k. The first 16 bits of every group hold k itself (one 16-bit
// element, or two bytes low first), so each group of a record names the step it came from.
unsigned value_of(std::size_t g, std::size_t n, unsigned k) {
  const unsigned mask = kGroups[g].width == 2 ? 0xFFFF : 0xFF;
  if (n == 0) return k & mask;
  if (n == 1 && kGroups[g].width == 1) return k >> 8;
  return (k * 2654435761u + static_cast<unsigned>(g * 7919 + n * 104729)) >> 9 & mask;
}

Json::Value step_document(unsigned k) {
  Json::Value doc(Json::objectValue);
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    Json::Value& list = doc[kGroups[g].key] = Json::Value(Json::arrayValue);
    for (std::size_t n = 0; n < kGroups[g].count; ++n) list.append(value_of(g, n, k));
  }
  return doc;
}

}  // namespace

Json::Value stepped_scenario() {
  Json::Value scenario = step_document(0);
  Json::Value& steps = scenario["steps"] = Json::Value(Json::arrayValue);
  for (unsigned k = 1; k <= kStepCount; ++k) {
    Json::Value step = step_document(k);
    step["after_s"] = k * kStepS;
    steps.append(step);
  }
  return scenario;
}

std::vector<unsigned> steps_of(const std::vector<unsigned char>& record, unsigned data_id,
                               std::string& why) {
  if (record.size() != kRecordSize) {
    why = std::to_string(record.size()) + " bytes";
    return {};
  }
  if (record[0] != data_id || record[1] != 0 || record[2] != 0 || record[3] != 0) {
    why = "device_id is not " + std::to_string(data_id);
    return {};
  }
  std::vector<unsigned> steps;
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    const Group& group = kGroups[g];
    const unsigned k = record[group.offset] | record[group.offset + 1] << 8;
    for (std::size_t n = 0; n < group.count; ++n) {
      const unsigned v = value_of(g, n, k);
      const std::size_t at = group.offset + n * group.width;
      const bool same = group.width == 2
                            ? record[at] == (v & 0xFF) && record[at + 1] == (v >> 8)
                            : record[at] == v;
      if (k > kStepCount || !same) {
        why = std::string(group.key) + "[" + std::to_string(n) + "] is no step's";
        return {};
      }
    }
    if (!steps.empty() && k < steps.back()) {
      why = std::string(group.key) + " is older than the group before it";
      return {};
    }
    steps.push_back(k);
  }
  return steps;
}
