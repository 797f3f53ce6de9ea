#include "tools/kar_bench/files/field_map.h"

#include <cmath>
#include <cstdio>

#include "tools/kar_bench/cli/bench_error.h"
#include "tools/common/json_file.h"

namespace bench {

namespace {

constexpr unsigned char kZeroRecord[kRecordSize] = {};

// Both setpoints go to the unit as signed 16-bit tenths (temp, humidity).
FieldMeaning setpoint(const char* name, const char* unit, const char* brief, const char* metric) {
  return {name, unit, 0.1, 1, brief, metric};
}

const char* const kEntryKeys[] = {"name", "unit", "scale", "signed", "brief", "metric"};

// A metric name's own part: a lower case letter, then lower case letters, digits and "_", as
// Prometheus takes in any name.
bool is_metric_word(const std::string& word) {
  if (word.empty() || word.size() > 100 || word[0] < 'a' || word[0] > 'z') return false;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

[[noreturn]] void map_error(const std::string& path, const std::string& what) {
  throw BenchError(ExitStatus::kFile, "field map " + path + ": " + what);
}

// The record's element names: every field but device_id and the stamp.
bool is_element(const std::string& name) {
  for (const RecordField& field : record_fields(kZeroRecord))
    if (field.name == name) return field.type != FieldType::kStamp && name != "device_id";
  return false;
}

// defaults: the meaning the element has without the map (its brief label is kept unless the
// entry says otherwise).
FieldMeaning read_entry(const std::string& path, const std::string& element,
                        const Json::Value& entry, const FieldMeaning* defaults) {
  const std::string where = "\"" + element + "\"";
  if (!entry.isObject()) map_error(path, where + " must be an object with \"name\"");
  for (const std::string& key : entry.getMemberNames()) {
    bool known = false;
    for (const char* allowed : kEntryKeys) known = known || key == allowed;
    if (!known)
      map_error(path, where + " has the unknown key \"" + key +
                          "\" (name, unit, scale, signed, brief, metric)");
  }
  FieldMeaning meaning;
  if (!entry["name"].isString() || entry["name"].asString().empty())
    map_error(path, where + " needs a \"name\" text");
  meaning.name = entry["name"].asString();
  if (entry.isMember("unit")) {
    if (!entry["unit"].isString()) map_error(path, where + ": \"unit\" must be a text");
    meaning.unit = entry["unit"].asString();
  }
  if (entry.isMember("scale")) {
    if (!entry["scale"].isNumeric() || !(entry["scale"].asDouble() > 0))
      map_error(path, where + ": \"scale\" must be a number above 0");
    meaning.scale = entry["scale"].asDouble();
  }
  if (entry.isMember("signed")) {
    if (!entry["signed"].isBool()) map_error(path, where + ": \"signed\" must be true or false");
    meaning.is_signed = entry["signed"].asBool() ? 1 : 0;
  }
  if (defaults != nullptr) meaning.metric = defaults->metric;
  if (entry.isMember("metric")) {
    if (!entry["metric"].isString() || !is_metric_word(entry["metric"].asString()))
      map_error(path, where + ": \"metric\" must be a lower case letter, then lower case "
                              "letters, digits and _");
    meaning.metric = entry["metric"].asString();
  }
  if (defaults != nullptr) meaning.brief = defaults->brief;
  if (entry.isMember("brief")) {
    const Json::Value& brief = entry["brief"];
    if (brief.isBool())
      meaning.brief = brief.asBool() ? meaning.name : "";
    else if (brief.isString() && !brief.asString().empty())
      meaning.brief = brief.asString();
    else
      map_error(path, where + ": \"brief\" must be true, false or a short label");
  }
  return meaning;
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

FieldMap FieldMap::load(const std::string& path) {
  if (path.empty()) return FieldMap();
  Json::Value document;
  std::string error;
  if (tools::read_json_file(path, document, error) != tools::JsonProblem::kNone)
    map_error(path, error);
  if (!document.isObject())
    map_error(path, "must be a JSON object keyed by element, e.g. \"analog[0]\"");
  FieldMap map;
  for (const std::string& element : document.getMemberNames()) {
    if (!is_element(element))
      map_error(path, "\"" + element + "\" is not an element of the record (analog[0..14], "
                      "switch_state[0..18], sys_param[0..5], ext82[0..12], alarm_bits[0..9])");
    const FieldMeaning meaning = read_entry(path, element, document[element], map.find(element));
    map.meanings_[element] = meaning;
  }
  return map;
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
