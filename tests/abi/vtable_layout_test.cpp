// The host drives device objects through one table of virtual operations whose order is part
// of the binary interface. Under the Itanium C++ ABI a pointer to a virtual member function
// holds the byte offset of its slot, which gives each operation's slot. On x86-64 it holds
// 1 + the offset; MIPS (whose code addresses may be odd) marks a virtual function in the low
// bit of the adjustment word instead and keeps the bare offset.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "device/kar.h"

namespace {

using Template = UniDataDevice<KAR_t, PMBusProtocol, 5167>;

template <class Pmf>
long slot_of(Pmf pmf) {
  static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t), "Itanium member function pointer");
  std::ptrdiff_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  const auto word = static_cast<std::ptrdiff_t>(sizeof(void*));
  if (words[1] & 1) return static_cast<long>(words[0] / word);        // flag in the adjustment
  if (words[0] & 1) return static_cast<long>((words[0] - 1) / word);  // flag in the pointer
  return -1;                                                          // not virtual
}

// The slots of class C, in the host's order; the two destructor slots (8 and 9) cannot be
// named by a member pointer and show as the gap between UseControllerDb and Reset.
template <class C>
std::vector<long> slots() {
  using GetValue = float (C::*)(unsigned int, const std::string&) const;
  using LoadText = int (C::*)(const std::string&);
  using LoadBytes = int (C::*)(const unsigned char*, int);
  return {slot_of(static_cast<GetValue>(&C::Get_Value)),
          slot_of(static_cast<LoadText>(&C::LoadFromCache)),
          slot_of(static_cast<LoadBytes>(&C::LoadFromCache)),
          slot_of(&C::DataId),
          slot_of(&C::DeviceType),
          slot_of(&C::DeviceIoControl),
          slot_of(&C::RoundDone),
          slot_of(&C::UseControllerDb),
          slot_of(&C::Reset),
          slot_of(&C::InitV),
          slot_of(&C::Init),
          slot_of(&C::InitSetting),
          slot_of(&C::IsSupportDevice),
          slot_of(&C::GetChildVDevice),
          slot_of(&C::GetAllChildVDevices),
          slot_of(&C::SendSP),
          slot_of(&C::SendDelayData),
          slot_of(&C::SendDoData),
          slot_of(&C::ReadDi),
          slot_of(&C::ReadAi),
          slot_of(&C::Get_SP_Value),
          slot_of(&C::RefreshStatus),
          slot_of(&C::process),
          slot_of(&C::IsProcessing),
          slot_of(&C::IsStalled),
          slot_of(&C::SendData),
          slot_of(&C::SendParityData),
          slot_of(&C::OpenPort),
          slot_of(&C::ClosePort),
          slot_of(&C::process_payload),
          slot_of(&C::process_error),
          slot_of(&C::RunCheckThreshold)};
}

const std::vector<long> kHostOrder = {0,  1,  2,  3,  4,  5,  6,  7,  10, 11, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                      24, 25, 26, 27, 28, 29, 30, 31, 32, 33};

// Which class's body an operation uses shows in the type of its member pointer: &C::f names
// the last class in the chain that declares f.
template <class Pmf, class Owner>
struct declared_in;
template <class R, class C, class... A, class Owner>
struct declared_in<R (C::*)(A...), Owner> : std::is_same<C, Owner> {};
template <class R, class C, class... A, class Owner>
struct declared_in<R (C::*)(A...) const, Owner> : std::is_same<C, Owner> {};
#define BODY(cls, op, owner) static_assert(declared_in<decltype(&cls::op), owner>::value, #op)

// KAR's column of the table.
BODY(KAR, Get_Value, KAR);
BODY(KAR, DeviceIoControl, KAR);
BODY(KAR, RefreshStatus, KAR);
BODY(KAR, process_payload, KAR);
BODY(KAR, RunCheckThreshold, KAR);
BODY(KAR, RoundDone, Template);
BODY(KAR, InitSetting, Template);
BODY(KAR, Reset, SMDSPDevice);
BODY(KAR, Init, SMDSPDevice);
BODY(KAR, process, PMBusProtocol);
BODY(KAR, process_error, PMBusProtocol);
BODY(KAR, SendSP, SMDVDevice);
BODY(KAR, InitV, SMDVDevice);
BODY(KAR, OpenPort, SMDSPDevice);
BODY(KAR, UseControllerDb, VDeviceInterface);
BODY(KAR, DataId, VDeviceInterface);
// The template's column, where it differs.
BODY(Template, Get_Value, VDeviceInterface);
BODY(Template, DeviceIoControl, SMDVDevice);
BODY(Template, RefreshStatus, SMDSPDevice);
BODY(Template, RunCheckThreshold, Template);
static_assert(std::is_abstract<Template>::value, "process_payload is pure in the template");
static_assert(!std::is_abstract<KAR>::value, "KAR can be instantiated");
static_assert(std::has_virtual_destructor<VDeviceInterface>::value, "owners delete via a base");

}  // namespace

TEST(VirtualTable, OperationsSitInTheHostsSlotOrder) {
  EXPECT_EQ(slots<KAR>(), kHostOrder);
  EXPECT_EQ(slots<Template>(), kHostOrder);
}
