#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "device/kar.h"
#include "tests/support/device_fixture.h"

// The blocks freed while `watching`, in order, to see which destructor ran when.
namespace {
struct FreedBlock {
  const unsigned char* start;
  std::size_t size;
  bool holds(const char* p) const {
    const auto* byte = reinterpret_cast<const unsigned char*>(p);
    return byte >= start && byte < start + size;
  }
};
bool watching = false;
FreedBlock freed[64];
std::size_t freed_count = 0;
void note_free(const void* start, std::size_t size) {
  if (watching && freed_count < 64)
    freed[freed_count++] = {static_cast<const unsigned char*>(start), size};
}
}  // namespace

// Allocation itself stays malloc's, so that memory checkers see matching pairs. Each block keeps
// its size in front of it: kar.so is built without sized deallocation (its runtime baseline), so
// the size must not depend on the form of delete the plug-in calls.
constexpr std::size_t kSizeHeader = alignof(std::max_align_t);
void* operator new(std::size_t size) {
  if (auto* p = static_cast<unsigned char*>(std::malloc(size + kSizeHeader))) {
    *reinterpret_cast<std::size_t*>(p) = size;
    return p + kSizeHeader;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kSizeHeader;
  note_free(p, *reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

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
  // Texts long enough to live on the heap, each in a block of its own (also where strings share
  // their text, as in the old string ABI).
  dev->signal_names_["KAR_0"] = std::string(40, 'n');
  dev->alarm_report_ids_["KAR_0"] = std::string(50, 'r');
  const char* name = dev->signal_names_["KAR_0"].data();
  const char* report = dev->alarm_report_ids_["KAR_0"].data();
  std::vector<FreedBlock> freed_before_host;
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
  const auto at = [&](const char* text) {
    for (std::size_t i = 0; i < freed_before_host.size(); ++i)
      if (freed_before_host[i].holds(text)) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_GE(at(name), 0);
  ASSERT_GE(at(report), 0);
  EXPECT_LT(at(name), at(report));
  EXPECT_EQ(ops(), (std::vector<std::string>{"~PMBusProtocol", "~SMDSPDevice", "~SMDVDevice"}));
  // Last, KAR's deleting destructor freed a whole KAR.
  ASSERT_GT(freed_count, 0u);
  EXPECT_EQ(freed[freed_count - 1].size, sizeof(KAR));
}
