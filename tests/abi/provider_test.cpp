/*
 * Checks who owns what get_providers and a provider's create hand out. Each call must give a fresh
 * provider held by the returned vector alone, and the devices must share no state and need no
 * living provider.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "device/kar.h"
#include "host/provider.h"
#include "plugin/kar_provider.h"

extern "C" std::vector<std::shared_ptr<Provider>> get_providers();

TEST(Providers, OneKARProviderOwnedByTheVector) {
  const auto providers = get_providers();
  ASSERT_EQ(providers.size(), 1u);
  ASSERT_NE(providers[0], nullptr);
  EXPECT_EQ(providers[0].use_count(), 1);
  EXPECT_EQ(typeid(*providers[0]), typeid(KARProvider));
}

TEST(Providers, EveryCallMakesANewProvider) {
  const auto first = get_providers();
  const auto second = get_providers();
  // Both vectors are still alive here, so the second provider cannot have reused the first one's
  // address.
  EXPECT_NE(first[0].get(), second[0].get());
}

TEST(Providers, CreateMakesIndependentDevicesThatOutliveTheProvider) {
  std::unique_ptr<SMDSPDevice> a, b;
  {
    // The providers die with this block, so everything after it uses the devices without their
    // maker.
    const auto providers = get_providers();
    const auto& factory = dynamic_cast<const SMDSPDeviceProvider&>(*providers[0]);
    a.reset(factory.create());
    b.reset(factory.create());
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a.get(), b.get());
  auto& ka = dynamic_cast<KAR&>(*a);
  auto& kb = dynamic_cast<KAR&>(*b);
  ka.ctrl_result_ = 3;
  ka.record_.alarm_bits[1] = 0x80;
  EXPECT_EQ(kb.ctrl_result_, -1);
  EXPECT_EQ(kb.record_.alarm_bits[1], 0);
  EXPECT_EQ(a->DeviceType(), "kar");
}
