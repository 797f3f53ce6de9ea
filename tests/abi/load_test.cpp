// kar.so as the host meets it: loaded with dlopen into a process that provides the host's
// operations (here the stand-in host), then driven through the host interface alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/pmbus_protocol.h"
#include "host/provider.h"
#include "standin_host/host_log.h"

namespace {

using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();

class LoadedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the functions the plug-in needs from the host here, so a missing one fails
    // in SetUp and not midway through a test. RTLD_LOCAL keeps its symbols out of the global
    // scope, hence the dlsym lookup.
    handle_ = dlopen(KAR_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    standin::host().recording = true;
    standin::host().clear();
  }
  void TearDown() override {
    // TearDown runs even when the load in SetUp failed, hence the null check.
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle_ = nullptr;
};

TEST_F(LoadedPlugin, CreatesAndDrivesADevice) {
  auto get_providers = reinterpret_cast<GetProviders>(dlsym(handle_, "get_providers"));
  ASSERT_NE(get_providers, nullptr) << dlerror();
  {
    // The inner block destroys the device and then the providers while the library is still
    // loaded; their destructors are plug-in code that dlclose may unmap.
    const auto providers = get_providers();
    ASSERT_EQ(providers.size(), 1u);
    const auto* factory = dynamic_cast<const SMDSPDeviceProvider*>(providers[0].get());
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<SMDSPDevice> device(factory->create());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceType(), "kar");

    EXPECT_EQ(device->RefreshStatus(), 1);
    // This cast works only if the plug-in and the host agree on the type identity of
    // PMBusProtocol; otherwise it throws std::bad_cast.
    EXPECT_EQ(dynamic_cast<PMBusProtocol&>(*device).poll_step, 1);
    const std::string cached(95, '\x01');
    EXPECT_EQ(device->LoadFromCache(cached), 1);
    EXPECT_EQ(device->LoadFromCache(std::string(94, '\x01')), 0);
  }
  const auto sent = standin::host().calls_of<standin::RequestSent>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cid1, 0x60);
  EXPECT_EQ(sent[0].cid2, 0x42);
  const auto published = standin::host().calls_of<standin::RecordPublished>();
  // Two loads were tried but one record went out: the text of 94 bytes was refused without
  // publishing.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].data.size(), 95u);
  EXPECT_EQ(standin::host().calls_of<standin::DeviceDestroyed>().size(), 1u);
}

}  // namespace
