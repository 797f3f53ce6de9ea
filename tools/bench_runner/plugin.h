// A device plug-in as the host meets it: a shared object loaded with dlopen, asked for its
// providers through its plain symbol get_providers.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Provider;
class SMDSPDevice;

namespace bench {

class Plugin {
 public:
  // Loads the shared object at path and takes its providers. Throws BenchError(kPlugin) when
  // it does not load, has no get_providers, or offers no device provider.
  explicit Plugin(const std::string& path);
  // Drops the providers, then unloads. Every device created must be destroyed before.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // A new device from the first device provider; the caller owns it. Throws
  // BenchError(kPlugin) when the provider creates none.
  std::unique_ptr<SMDSPDevice> create_device() const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  std::vector<std::shared_ptr<Provider>> providers_;
};

// The kar.so built with this program: `relative` resolved against the directory of the running
// executable.
std::string plugin_next_to_executable(const std::string& relative);

}  // namespace bench
