#include "tools/kar_bench/ground/field_meaning.h"

#include <cmath>
#include <cstdio>


namespace bench {

namespace {

// Both setpoints go to the unit as signed 16-bit tenths (temp, humidity).
FieldMeaning setpoint(const char* name, const char* unit, const char* brief, const char* metric) {
  return {name, unit, 0.1, 1, brief, metric};
}

}  // namespace

int decimals_of(double scale) {
  for (int decimals = 0; decimals < 6; ++decimals) {
    const double steps = scale * std::pow(10.0, decimals);
    if (std::fabs(steps - std::round(steps)) < 1e-9) return decimals;
  }
  return 6;
}

FieldMap::FieldMap() {
  meanings_["sys_param[0]"] =
      setpoint("temperature setpoint", "°C", "set", "temperature_setpoint");
  meanings_["sys_param[1]"] = setpoint("humidity setpoint", "%", "set RH", "humidity_setpoint");
}

const FieldMeaning* FieldMap::find(const std::string& field) const {
  const auto found = meanings_.find(field);
  return found == meanings_.end() ? nullptr : &found->second;
}

double scaled_value(const RecordField& field, const FieldMeaning& meaning) {
  long raw = field.value;
  const bool declared_signed = field.type == FieldType::kInt16;
  const bool as_signed = meaning.is_signed < 0 ? declared_signed : meaning.is_signed == 1;
  const long span = 1L << (8 * field.size);
  const long unsigned_raw = raw < 0 ? raw + span : raw;
  raw = as_signed && unsigned_raw >= span / 2 ? unsigned_raw - span : unsigned_raw;
  return static_cast<double>(raw) * meaning.scale;
}

std::string number_text(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string shown = text;
  if (shown == "-0" || shown.rfind("-0.", 0) == 0) {
    bool zero = true;
    for (char c : shown) zero = zero && (c == '-' || c == '0' || c == '.');
    if (zero) shown.erase(0, 1);  // -0.0 is 0.0
  }
  return shown;
}

std::string scaled_text(const RecordField& field, const FieldMeaning& meaning) {
  const std::string shown = number_text(scaled_value(field, meaning), decimals_of(meaning.scale));
  return meaning.unit.empty() ? shown : shown + " " + meaning.unit;
}

}  // namespace bench
