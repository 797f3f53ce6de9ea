#include "tools/common/compact_json.h"

namespace tools {

Json::StreamWriterBuilder compact_writer(bool utf8) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  if (utf8) writer["emitUTF8"] = true;
  return writer;
}

void write_json_line(std::FILE* out, const Json::Value& line) {
  static const Json::StreamWriterBuilder writer = compact_writer(true);
  std::fprintf(out, "%s\n", Json::writeString(writer, line).c_str());
  std::fflush(out);
}

std::string compact_json(const Json::Value& value) {
  return Json::writeString(compact_writer(), value);
}

}  // namespace tools
