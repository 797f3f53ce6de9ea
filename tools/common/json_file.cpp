#include "tools/common/json_file.h"

#include <cctype>
#include <memory>

#include <json/reader.h>

#include "tools/common/input_file.h"

namespace tools {
namespace {

// The JSON reader's own default depth; it refuses deeper documents by throwing, which is caught.
constexpr int kNestingLimit = 1000;

}  // namespace

JsonProblem read_json_file(const std::string& path, Json::Value& out, std::string& error) {
  std::string text;
  if (!read_whole_file(path, text, error)) return JsonProblem::kFile;
  return parse_json_text(text, out, error);
}

JsonProblem parse_json_text(const std::string& text, Json::Value& out, std::string& error) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kNestingLimit;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (const std::exception&) {  // the nesting limit
    errors = "nested deeper than " + std::to_string(kNestingLimit) + " levels";
  }
  if (parsed) return JsonProblem::kNone;
  while (!errors.empty() && std::isspace(static_cast<unsigned char>(errors.back())))
    errors.pop_back();
  error = "is not JSON: " + errors;
  return JsonProblem::kNotJson;
}

}  // namespace tools
