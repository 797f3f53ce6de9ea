#include "standin_host/host_log.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace standin {

void Host::clear() {
  calls.clear();
  answers = HostAnswers{};
}

std::vector<std::string> Host::ops() const {
  std::vector<std::string> names;
  names.reserve(calls.size());
  for (const HostCall& call : calls) names.push_back(call.op);
  return names;
}

std::vector<HostCall> Host::calls_to(const std::string& op) const {
  std::vector<HostCall> found;
  for (const HostCall& call : calls)
    if (call.op == op) found.push_back(call);
  return found;
}

Host& host() {
  static Host the_host;
  return the_host;
}

std::string text(bool value) { return value ? "true" : "false"; }

std::string text(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string hex(unsigned char value) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "0x%02X", value);
  return buf;
}

void record(const SMDVDevice* device, const char* op, std::vector<std::string> args,
            const unsigned char* bytes, unsigned int len) {
  Host& h = host();
  HostCall call{device, op, std::move(args), {}};
  if (bytes != nullptr) call.bytes.assign(bytes, bytes + len);
  if (h.listener) h.listener(call);
  h.calls.push_back(std::move(call));
}

}  // namespace standin
