#include "tools/bench_runner/events.h"
#include "tools/bench_runner/serial_ports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include <json/value.h>

#include "tools/common/compact_json.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkFolders[] = {"serial/by-id", "serial/by-path"};
constexpr const char* kAdapterPrefixes[] = {"ttyUSB", "ttyACM"};

}  // namespace

std::vector<SerialPort> serial_ports(const std::string& dev) {
  std::map<std::string, SerialPort> by_device;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dev, error)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : kAdapterPrefixes)
      if (name.rfind(prefix, 0) == 0 && !entry.is_symlink(error)) {
        const std::string device = entry.path().string();
        by_device[device].device = device;
      }
  }
  for (const char* folder : kLinkFolders) {
    std::vector<fs::path> links;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(dev) / folder, error))
      if (entry.is_symlink(error)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
      const fs::path target = fs::weakly_canonical(link, error);
      if (error || !fs::exists(target, error)) continue;
      // Named as below dev, so that a tree other than /dev reads the same.
      const fs::path device = fs::path(dev) / target.lexically_relative(fs::canonical(dev, error));
      SerialPort& port = by_device[device.string()];
      port.device = device.string();
      port.names.push_back(link.string());
    }
  }
  std::vector<SerialPort> ports;
  for (auto& found : by_device) ports.push_back(std::move(found.second));
  return ports;
}

ExitStatus list_ports(const Options& options) {
  const std::vector<SerialPort> ports = serial_ports("/dev");
  for (const SerialPort& port : ports) {
    if (options.json) {
      Json::Value line(Json::objectValue);
      line[event::kKey] = event::kPort;
      line["device"] = port.device;
      line["names"] = Json::Value(Json::arrayValue);
      for (const std::string& name : port.names) line["names"].append(name);
      std::printf("%s\n", tools::compact_json(line).c_str());
      continue;
    }
    std::printf("%s\n", port.device.c_str());
    for (const std::string& name : port.names) std::printf("  %s\n", name.c_str());
  }
  if (ports.empty() && !options.json)
    std::printf("no serial ports (a USB adapter shows as /dev/ttyUSB* or /dev/ttyACM*)\n");
  std::fflush(stdout);
  return ExitStatus::kOk;
}

}  // namespace bench
