// Entry point of kar.so: the host looks up get_providers by its plain name.
#include <memory>
#include <vector>

#include "device/kar.h"
#include "plugin/kar_export.h"
#include "plugin/kar_provider.h"

SMDSPDevice* KARProvider::create() const { return new KAR(); }

extern "C" KAR_EXPORT std::vector<std::shared_ptr<Provider>> get_providers() {
  std::vector<std::shared_ptr<Provider>> providers;
  providers.push_back(std::make_shared<KARProvider>());
  return providers;
}
