// What the elements of a record mean on one unit: a name, a unit and a scale each. The record's
// groups carry no meaning of their own: which analog value is the return-air temperature depends
// on the unit's model, and a field map (files/field_map.h reads one) says it. The two elements
// whose meaning the control requests fix are named from the start: sys_param[0] the temperature
// setpoint and sys_param[1] the humidity setpoint, signed tenths, in the brief line as "set" and
// "set RH"; a map may rename them, and they stay in the brief line unless it says "brief": false.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

struct FieldMeaning {
  std::string name;
  std::string unit;
  double scale = 1;
  int is_signed = -1;  // -1: as the record declares the element, 0 unsigned, 1 signed
  std::string brief;   // its label in the brief line; empty: not in the brief line
  std::string metric{};  // its name in /metrics, without the unit; empty: from the element's
};

class FieldMap {
 public:
  // The two setpoints only.
  FieldMap();

  // The meaning of a field by its record name ("analog[0]"); nullptr when it has none.
  const FieldMeaning* find(const std::string& field) const;
  bool empty() const { return meanings_.empty(); }
  // Gives element this meaning, as a file would.
  void set(const std::string& element, const FieldMeaning& meaning) {
    meanings_[element] = meaning;
  }
  // Every element with a meaning, by its record name.
  const std::map<std::string, FieldMeaning>& meanings() const { return meanings_; }

 private:
  std::map<std::string, FieldMeaning> meanings_;
};

// A field read as its meaning says: the raw value reinterpreted by "signed", times the scale.
double scaled_value(const RecordField& field, const FieldMeaning& meaning);
// Decimals that show a value of this scale without losing a step: 0.1 -> 1, 0.25 -> 2, 1 -> 0.
int decimals_of(double scale);
// value with decimals decimals, "-0.0" as "0.0".
std::string number_text(double value, int decimals);
// The scaled value with as many decimals as the scale has and the unit: "24.0 °C", "-0.5", "3".
std::string scaled_text(const RecordField& field, const FieldMeaning& meaning);

}  // namespace bench
