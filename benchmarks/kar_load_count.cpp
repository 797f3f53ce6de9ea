// Loading the plug-in as the host does, between the two count marks (benchmarks/qemu_count.py):
// dlopen() of kar.so, get_providers(), and create() of one device. The process is a host of its
// own: the stand-in host's library and the C++ and JSON libraries are loaded before the marks,
// and none of the plug-in's code is linked in.
//   kar_load_count now|lazy PATH_TO_KAR_SO
// now: dlopen with RTLD_NOW, every symbol bound at once. lazy: RTLD_LAZY, functions that are only
// called are bound at their first call, so those that a round needs later are not counted here.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <json/value.h>

#include "benchmarks/count_marks.h"
#include "host/provider.h"
#include "host/smdsp_device.h"
#include "standin_host/host_log.h"

namespace {
using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();
}

int main(int argc, char** argv) {
  const bool now = argc == 3 && std::strcmp(argv[1], "now") == 0;
  if (argc != 3 || (!now && std::strcmp(argv[1], "lazy") != 0)) {
    std::fprintf(stderr, "usage: kar_load_count now|lazy PATH_TO_KAR_SO\n");
    return 2;
  }
  standin::host().recording = false;
  const Json::Value settings;  // the host uses the JSON library before it loads any plug-in
  kar_count_begin();
  void* plugin = dlopen(argv[2], (now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
  if (plugin == nullptr) {
    kar_count_end();
    std::fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
    return 1;
  }
  const auto get_providers = reinterpret_cast<GetProviders>(dlsym(plugin, "get_providers"));
  const std::vector<std::shared_ptr<Provider>> providers = get_providers();
  const auto* factory = dynamic_cast<const SMDSPDeviceProvider*>(providers.at(0).get());
  std::unique_ptr<SMDSPDevice> device(factory->create());
  kar_count_end();
  return settings.isNull() && device != nullptr ? 0 : 1;
}
