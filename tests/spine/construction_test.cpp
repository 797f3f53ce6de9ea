#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "device/kar.h"
#include "tests/support/device_fixture.h"

// The blocks freed while `watching`, in order, to see which destructor ran when. Blocks are
// told apart by address, so that it does not matter whether the compiler or the standard
// library frees them with the sized or the plain operator delete.
namespace {
bool watching = false;
const void* freed[64];
std::size_t freed_count = 0;
void note_free(const void* p) {
  if (watching && freed_count < 64) freed[freed_count++] = p;
}
}  // namespace

// Allocation itself stays malloc's, so that memory checkers see matching pairs. Out of line, so
// that the compiler does not take the malloc() and free() inside for a mismatch with new/delete.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
  note_free(p);
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}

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
  // Texts long enough to live on the heap.
  dev->signal_names_["KAR_0"] = std::string(40, 'n');
  dev->alarm_report_ids_["KAR_0"] = std::string(50, 'r');
  const void* const name = dev->signal_names_["KAR_0"].data();
  const void* const report = dev->alarm_report_ids_["KAR_0"].data();
  std::vector<const void*> freed_before_host;
  standin::host().listener = [&](const standin::HostCall& call) {
    if (call.op == "~PMBusProtocol") freed_before_host.assign(freed, freed + freed_count);
  };

  VDeviceInterface* root = dev.release();
  const void* const whole = dynamic_cast<void*>(root);
  freed_count = 0;
  watching = true;
  delete root;
  watching = false;
  standin::host().listener = nullptr;

  // The template's members went before the host's destructors ran, signal_names_ first.
  const auto at = [&](const void* block) {
    for (std::size_t i = 0; i < freed_before_host.size(); ++i)
      if (freed_before_host[i] == block) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_GE(at(name), 0);
  ASSERT_GE(at(report), 0);
  EXPECT_LT(at(name), at(report));
  EXPECT_EQ(ops(), (std::vector<std::string>{"~PMBusProtocol", "~SMDSPDevice", "~SMDVDevice"}));
  // Last, KAR's deleting destructor freed the whole object.
  ASSERT_GT(freed_count, 0u);
  EXPECT_EQ(freed[freed_count - 1], whole);
}
