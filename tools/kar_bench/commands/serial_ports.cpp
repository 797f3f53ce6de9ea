#include "tools/kar_bench/commands/serial_ports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/files/field_map.h"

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

void show_ports(EventSink& sink, const std::vector<SerialPort>& ports) {
  for (const SerialPort& port : ports) sink.serial_port(port);
  sink.serial_ports_end(ports.size());
}

ExitStatus list_ports(const Options& options) {
  const FieldMap none;
  show_ports(*make_sink(stdout, none, sink_view(options)), serial_ports("/dev"));
  return ExitStatus::kOk;
}

}  // namespace bench
