#include "tools/kar_bench/live/metric_fields.h"

#include <cstddef>

#include "tools/kar_bench/ground/bench_error.h"

namespace bench {

namespace {

// A unit of the field map and its base unit as Prometheus names it.
struct BaseUnit {
  const char* unit;
  const char* suffix;
  double factor;
  const char* words;
};

const BaseUnit kBaseUnits[] = {
    {"°C", "_celsius", 1, "degrees Celsius"},
    {"℃", "_celsius", 1, "degrees Celsius"},
    {"%", "_ratio", 0.01, "a ratio (percent divided by 100)"},
    {"%RH", "_ratio", 0.01, "a ratio (percent divided by 100)"},
    {"Pa", "_pascals", 1, "pascals"},
    {"kPa", "_pascals", 1e3, "pascals"},
    {"MPa", "_pascals", 1e6, "pascals"},
    {"bar", "_pascals", 1e5, "pascals"},
    {"V", "_volts", 1, "volts"},
    {"A", "_amperes", 1, "amperes"},
    {"W", "_watts", 1, "watts"},
    {"kW", "_watts", 1e3, "watts"},
    {"Hz", "_hertz", 1, "hertz"},
    {"s", "_seconds", 1, "seconds"},
    {"min", "_seconds", 60, "seconds"},
    {"h", "_seconds", 3600, "seconds"},
    {"kWh", "_joules", 3.6e6, "joules"},
};

// "analog[0]" -> "analog_0".
std::string element_word(const std::string& element) {
  std::string word;
  for (char c : element)
    if (c == '[') word += '_';
    else if (c != ']') word += c;
  return word;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const char* const kLiveMetricNames[] = {
    "kar_unit_answering", "kar_rounds_published_total", "kar_rounds_lost_total",
    "kar_last_record_timestamp_seconds", "kar_alarm", "kar_alarm_info", "kar_port_open",
    "kar_rounds_total", nullptr};

std::vector<MetricField> metric_fields(const FieldMap& map) {
  std::vector<MetricField> fields;
  const std::vector<unsigned char> zero(kRecordSize, 0);
  for (const RecordField& record_field : record_fields(zero.data())) {
    const FieldMeaning* meaning = map.find(record_field.name);
    if (meaning == nullptr) continue;
    MetricField field;
    field.element = record_field.name;
    field.meaning = *meaning;
    const std::string word = meaning->metric.empty() ? element_word(field.element)
                                                     : meaning->metric;
    field.metric = "kar_" + word;
    field.help = meaning->name;
    const BaseUnit* base = nullptr;
    for (const BaseUnit& candidate : kBaseUnits)
      if (meaning->unit == candidate.unit) base = &candidate;
    if (base != nullptr) {
      if (!ends_with(field.metric, base->suffix)) field.metric += base->suffix;
      field.factor = base->factor;
      field.help += ", in " + std::string(base->words) + " (the record's " + meaning->unit + ")";
    } else if (!meaning->unit.empty()) {
      field.help += ", in " + meaning->unit + " (as the record has it)";
    }
    field.help += "; element " + field.element;
    fields.push_back(field);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (fields[i].metric == fields[j].metric)
        throw BenchError(ExitStatus::kFile, "field map: " + fields[j].element + " and " +
                                                fields[i].element + " would both be metric " +
                                                fields[i].metric + "; give one a \"metric\" name");
    for (const char* const* fixed = kLiveMetricNames; *fixed != nullptr; ++fixed)
      if (fields[i].metric == *fixed)
        throw BenchError(ExitStatus::kFile, "field map: " + fields[i].element + " would be " +
                                                "metric " + fields[i].metric + ", which kar-bench "
                                                "live has of its own; give it another \"metric\"");
  }
  return fields;
}

double base_value(const MetricField& field, double scaled) { return scaled * field.factor; }

}  // namespace bench
