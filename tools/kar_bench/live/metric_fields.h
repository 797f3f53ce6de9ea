// The mapped fields as /metrics names them: kar_ and the map's "metric" name (else the element's,
// "analog[0]" as analog_0), then the base unit Prometheus names (°C _celsius, % _ratio divided by
// 100, kPa _pascals times 1000, ...); a unit with no base form keeps its value and names its unit
// in the help text.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/field_meaning.h"

namespace bench {

struct MetricField {
  std::string element;  // "analog[0]"
  FieldMeaning meaning;
  std::string metric;   // "kar_return_air_temperature_celsius"
  double factor = 1;    // the scaled value times this is the value in the base unit
  std::string help;     // "return air temperature, in degrees Celsius (°C)"
};

// The metrics of kar-bench live that are not fields, each a family of its own.
extern const char* const kLiveMetricNames[];

// The mapped fields in record order, named. Throws BenchError(kFile) when two of them, or one of
// them and a metric of kLiveMetricNames, would have one name.
std::vector<MetricField> metric_fields(const FieldMap& map);

// The field's value in its base unit (scaled_value times factor).
double base_value(const MetricField& field, double scaled);

}  // namespace bench
