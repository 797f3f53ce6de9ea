#include "tools/kar_bench/files/field_map.h"

#include "tools/common/json_file.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

namespace {

constexpr unsigned char kZeroRecord[kRecordSize] = {};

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

FieldMap load_field_map(const std::string& path) {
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
    map.set(element, meaning);
  }
  return map;
}

}  // namespace bench
