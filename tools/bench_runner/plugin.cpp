/*
 * Loads a device plug-in and holds the providers it hands out. The constructor finishes only when
 * one of them can create devices, and create_device relies on that. The providers' code lies
 * inside the loaded object, so each path that unloads it empties the list first.
 */
#include "tools/bench_runner/plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "host/provider.h"
#include "host/smdsp_device.h"
#include "tools/bench_runner/bench_error.h"

namespace {

using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();

// Throws the failure to load the plug-in at path.
[[noreturn]] void plugin_error(const std::string& path, const std::string& what) {
  throw BenchError(ExitStatus::kPlugin, "plug-in " + path + ": " + what);
}

// The first provider that creates devices; nullptr when there is none.
const SMDSPDeviceProvider* device_provider(const std::vector<std::shared_ptr<Provider>>& list) {
  for (const auto& provider : list)
    if (const auto* factory = dynamic_cast<const SMDSPDeviceProvider*>(provider.get()))
      return factory;
  return nullptr;
}

}  // namespace

Plugin::Plugin(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) plugin_error(path, std::string("does not load: ") + dlerror());
  dlerror();
  void* symbol = dlsym(handle_, "get_providers");
  if (symbol == nullptr) {
    // A constructor that throws never runs its destructor, so each failure after dlopen closes the
    // handle itself.
    dlclose(handle_);
    plugin_error(path, "has no get_providers");
  }
  providers_ = reinterpret_cast<GetProviders>(symbol)();
  if (device_provider(providers_) == nullptr) {
    providers_.clear();
    dlclose(handle_);
    plugin_error(path, "offers no device provider");
  }
}

Plugin::~Plugin() {
  providers_.clear();
  dlclose(handle_);
}

std::unique_ptr<SMDSPDevice> Plugin::create_device() const {
  // The lookup needs no null check: the constructor refused a list without a device provider, and
  // the list stays unchanged until destruction.
  std::unique_ptr<SMDSPDevice> device(device_provider(providers_)->create());
  if (!device) plugin_error(path_, "its provider created no device");
  return device;
}

std::string plugin_next_to_executable(const std::string& relative) {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  // Without a readable link the path stays relative, to be resolved against the working directory.
  if (len <= 0) return relative;
  std::string dir(self, static_cast<std::size_t>(len));
  // Keeps the trailing slash: "/opt/kar/bench" becomes "/opt/kar/", ready for relative to be
  // appended.
  dir.erase(dir.find_last_of('/') + 1);
  return dir + relative;
}
