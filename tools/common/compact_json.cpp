#include "tools/common/compact_json.h"

namespace tools {

Json::StreamWriterBuilder compact_writer(bool utf8) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  if (utf8) writer["emitUTF8"] = true;
  return writer;
}

std::string compact_json(const Json::Value& value) {
  return Json::writeString(compact_writer(), value);
}

}  // namespace tools
