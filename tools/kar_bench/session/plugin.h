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

// `relative` resolved against the folder of the running executable: where the kar.so built
// with kar-bench and its plotting script are.
std::string beside_executable(const std::string& relative);

// The plug-in to load for --plugin `named`: the kar.so of this build when none is named, a bare
// file name in the current folder (dlopen would search the library path for it).
std::string plugin_path(const std::string& named);

}  // namespace bench
