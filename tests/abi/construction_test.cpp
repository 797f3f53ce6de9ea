#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "device/kar.h"
#include "tests/support/device_fixture.h"

// Sizes of the blocks freed while `watching`, in order, to see which destructor ran when.
namespace {
bool watching = false;
std::size_t freed[64];
std::size_t freed_count = 0;
void note_free(std::size_t size) {
  if (watching && freed_count < 64) freed[freed_count++] = size;
}
}  // namespace

// Allocation itself stays malloc's, so that memory checkers see matching pairs.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::size_t size) noexcept {
  note_free(size);
  std::free(p);
}
void operator delete(void* p) noexcept { std::free(p); }

using ConstructionTest = DeviceTest;

TEST_F(ConstructionTest, NewDeviceIsInItsInitialState) {
  EXPECT_EQ(dev->DeviceType(), "kar");
  EXPECT_EQ(record(), std::vector<unsigned char>(95, 0));
  EXPECT_EQ(dev->b_mode_, 1);
  EXPECT_EQ(dev->ctrl_result_, -1);
  EXPECT_EQ(dev->ctrl_value_, 0);
  EXPECT_TRUE(dev->alarm_report_ids_.empty());
  EXPECT_TRUE(dev->signal_names_.empty());
  EXPECT_EQ(dev->baud_rate_, 9600);
  EXPECT_EQ(dev->protocol_version_, 0x21);
  EXPECT_EQ(dev->init_flag_, 1);
}

TEST_F(ConstructionTest, TemplateAlarmHookDoesNothing) {
  dev->record_.alarm_bits[1] = 0xFF;
  dev->check_seq_ = 9;
  const auto before = record();
  dev->UniDataDevice<KAR_t, PMBusProtocol, 5167>::RunCheckThreshold();
  EXPECT_EQ(record(), before);
  EXPECT_EQ(dev->check_seq_, 9);
  EXPECT_TRUE(ops().empty());
}

TEST_F(ConstructionTest, DeletingThroughTheRootRunsKARsTheTemplatesThenTheHostsDestructor) {
  // Texts long enough to live on the heap, each of a size nothing else frees.
  const std::string name(40, 'n'), report(50, 'r');
  dev->signal_names_["KAR_0"] = name;
  dev->alarm_report_ids_["KAR_0"] = report;
  std::vector<std::size_t> freed_before_host;
  standin::host().listener = [&](const standin::HostCall& call) {
    if (standin::as<standin::CodecDestroyed>(call))
      freed_before_host.assign(freed, freed + freed_count);
  };

  VDeviceInterface* root = dev.release();
  freed_count = 0;
  watching = true;
  delete root;
  watching = false;
  standin::host().listener = nullptr;

  // The template's members went before the host's destructors ran, signal_names_ first.
  const auto at = [&](std::size_t size) {
    for (std::size_t i = 0; i < freed_before_host.size(); ++i)
      if (freed_before_host[i] == size) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_GE(at(name.size() + 1), 0);
  ASSERT_GE(at(report.size() + 1), 0);
  EXPECT_LT(at(name.size() + 1), at(report.size() + 1));
  EXPECT_EQ(ops(), (std::vector<std::string>{"~PMBusProtocol", "~SMDSPDevice", "~SMDVDevice"}));
  // Last, KAR's deleting destructor freed a whole KAR.
  ASSERT_GT(freed_count, 0u);
  EXPECT_EQ(freed[freed_count - 1], sizeof(KAR));
}
