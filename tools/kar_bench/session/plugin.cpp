#include "tools/kar_bench/session/plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "host/provider.h"
#include "host/smdsp_device.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/common/input_file.h"

#ifndef KAR_BENCH_PLUGIN
#define KAR_BENCH_PLUGIN "kar.so"
#endif
#ifndef KAR_BENCH_INSTALLED_PLUGIN
#define KAR_BENCH_INSTALLED_PLUGIN "kar.so"
#endif

namespace bench {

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

// e_machine of the ELF file at path; 0 when it is no ELF file.
unsigned elf_machine(const std::string& path) {
  unsigned char ident[EI_NIDENT + 4] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(ident), sizeof ident) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return 0;
  const unsigned char* machine = ident + EI_NIDENT + 2;  // after e_type
  return ident[EI_DATA] == ELFDATA2MSB ? (machine[0] << 8 | machine[1])
                                       : (machine[0] | machine[1] << 8);
}

// Refuses, in words a user can act on, a plug-in built for another machine than this one:
// dlopen would only say "wrong ELF class" or "invalid ELF header".
void check_build(const std::string& path) {
  const unsigned machine = elf_machine(path);
  const unsigned own = elf_machine("/proc/self/exe");
  if (machine == 0 || own == 0 || machine == own) return;
  if (machine == EM_MIPS)
    plugin_error(path, "this is a build for the controller (32-bit MIPS); kar-bench on this "
                       "machine needs the native build, e.g. build/native/kar.so");
  plugin_error(path, "is built for another machine (ELF machine " + std::to_string(machine) +
                         "); kar-bench needs a build for this one (" + std::to_string(own) + ")");
}

}  // namespace

Plugin::Plugin(const std::string& path) : path_(path) {
  const std::string problem = tools::regular_file_problem(path, false);
  if (!problem.empty()) plugin_error(path, problem);
  check_build(path);
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) plugin_error(path, std::string("does not load: ") + dlerror());
  dlerror();
  void* symbol = dlsym(handle_, "get_providers");
  if (symbol == nullptr) {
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
  std::unique_ptr<SMDSPDevice> device(device_provider(providers_)->create());
  if (!device) plugin_error(path_, "its provider created no device");
  return device;
}

std::string beside_executable(const std::string& relative) {
  char self[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return relative;
  std::string dir(self, static_cast<std::size_t>(len));
  dir.erase(dir.find_last_of('/') + 1);
  return dir + relative;
}

std::string plugin_path(const std::string& named) {
  if (!named.empty()) return named.find('/') == std::string::npos ? "./" + named : named;
  // The kar.so of kar-bench's build tree, or where it is not, the one installed beside it.
  const std::string built = beside_executable(KAR_BENCH_PLUGIN);
  if (access(built.c_str(), F_OK) == 0) return built;
  return beside_executable(KAR_BENCH_INSTALLED_PLUGIN);
}

}  // namespace bench
