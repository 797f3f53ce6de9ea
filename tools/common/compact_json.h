// JSON on one line, without indentation: what the tools print and store.
#pragma once

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <string>

namespace tools {

// A writer of compact JSON; with utf8, text other than ASCII goes out as UTF-8 instead of
// \u escapes.
Json::StreamWriterBuilder compact_writer(bool utf8 = false);

// value as compact JSON, text other than ASCII escaped.
std::string compact_json(const Json::Value& value);

// Writes line to out as one line of compact JSON, text as UTF-8, and flushes it: the tools'
// JSON-line output (--json), one object per event.
void write_json_line(std::FILE* out, const Json::Value& line);

}  // namespace tools
