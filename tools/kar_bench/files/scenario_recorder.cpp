#include "tools/kar_bench/files/scenario_recorder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/compact_json.h"
#include "tools/common/json_file.h"
#include "tools/common/replace_file.h"

namespace bench {

Json::Value scenario_groups(const unsigned char* record) {
  Json::Value groups(Json::objectValue);
  for (const RecordField& field : record_fields(record)) {
    const std::size_t bracket = field.name.find('[');
    if (bracket == std::string::npos) continue;  // device_id and stamp are the host's
    Json::Value& group = groups[field.name.substr(0, bracket)];
    if (group.isNull()) group = Json::Value(Json::arrayValue);
    group.append(static_cast<Json::Int64>(field.value));
  }
  return groups;
}

namespace {
// One group per line, one step per line: a scenario stays readable and diffable.
std::string scenario_text(const Json::Value& scenario) {
  Json::StreamWriterBuilder compact = tools::compact_writer();
  compact["precision"] = 3;  // after_s to the millisecond
  compact["precisionType"] = "decimal";
  std::string text = "{";
  const char* separator = "\n  ";
  for (const std::string& name : scenario.getMemberNames()) {
    text += separator + Json::writeString(compact, Json::Value(name)) + ": ";
    separator = ",\n  ";
    const Json::Value& value = scenario[name];
    if (name != "steps" || value.empty()) {
      text += Json::writeString(compact, value);
      continue;
    }
    text += "[";
    for (Json::ArrayIndex i = 0; i < value.size(); ++i)
      text += (i == 0 ? "\n    " : ",\n    ") + Json::writeString(compact, value[i]);
    text += "\n  ]";
  }
  return text + "\n}\n";
}

}  // namespace

bool is_scenario_text(const std::string& text) {
  Json::Value document;
  std::string error;
  if (tools::parse_json_text(text, document, error) != tools::JsonProblem::kNone ||
      !document.isObject() || document.empty() ||
      (document.isMember("steps") && !document["steps"].isArray()))
    return false;
  const std::vector<unsigned char> zero(kRecordSize, 0);
  const Json::Value groups = scenario_groups(zero.data());
  for (const std::string& name : document.getMemberNames())
    if (name != "steps" && !groups.isMember(name)) return false;
  return true;
}

ScenarioRecorder::ScenarioRecorder(std::string path) : path_(std::move(path)) {}

void ScenarioRecorder::add(const std::vector<unsigned char>& record,
                           std::chrono::steady_clock::time_point asked) {
  const Json::Value groups = scenario_groups(record.data());
  if (scenario_.isNull()) {
    first_ = asked;
    scenario_ = groups;
    scenario_["steps"] = Json::Value(Json::arrayValue);
  } else {
    const auto elapsed = asked - first_;
    Json::Value step(Json::objectValue);
    for (const std::string& name : groups.getMemberNames())
      if (groups[name] != last_[name]) step[name] = groups[name];
    if (step.empty()) {
      last_ = groups;
      return;
    }
    step["after_s"] =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
        1000;
    scenario_["steps"].append(step);
  }
  last_ = groups;
  write();
}

void ScenarioRecorder::write() const {
  if (tools::replace_file(path_, scenario_text(scenario_)) != tools::Replaced::kDone)
    throw BenchError(ExitStatus::kFile,
                     "scenario " + path_ + ": cannot write: " +
                         tools::write_failure_words(path_, errno));
}

}  // namespace bench
