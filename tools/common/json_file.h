// JSON documents the tools read from files: a scenario, a settings document, a field map.
#pragma once

#include <string>

#include <json/value.h>

namespace tools {

// Why a JSON document could not be had.
enum class JsonProblem {
  kNone,
  kFile,     // not a regular file, or unreadable (the reason is in the message)
  kNotJson,  // not JSON, or nested deeper than the reader takes
};

// Reads the JSON document in the regular file at path. On failure the message says why,
// without the path (the caller names the file as it knows it).
JsonProblem read_json_file(const std::string& path, Json::Value& out, std::string& error);

// Reads the JSON document text (kNone or kNotJson), as read_json_file does a file's.
JsonProblem parse_json_text(const std::string& text, Json::Value& out, std::string& error);

}  // namespace tools
