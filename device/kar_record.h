// The data record of one air-conditioning unit, record type 5167: a fixed 95-byte image that
// the host publishes, stores in the device history and gives back from its cache.
//
//  offset size field         from
//     0    4  device_id     the host's DataId(), little-endian
//     4   30  analog        reply 0x42: 15 x 16 bits, little-endian (the line sends them MSB first)
//    34   19  switch_state  reply 0x43, as received
//    53   12  sys_param     reply 0x47: 6 x uint16, little-endian, at odd offsets
//    65   13  ext82         reply 0x82, as received
//    78   10  alarm_bits    reply 0x85, as received
//    88    7  stamp         get_ttime() of the round's completion
//
// The 16-bit fields are unaligned: read and write them bytewise or with memcpy, never through a
// uint16_t pointer (MIPS traps on an unaligned halfword access).
#pragma once

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) KAR_t {
  uint32_t device_id;
  uint16_t analog[15];  // signed where kAnalogSigned says so
  uint8_t switch_state[19];
  uint16_t sys_param[6];
  uint8_t ext82[13];
  uint8_t alarm_bits[10];
  uint8_t stamp[7];
};

// Declared signedness of the analog fields: elements 0, 1 and 7 to 10 are int16, the rest uint16.
constexpr bool kAnalogSigned[15] = {true,  true,  false, false, false, false, false, true,
                                    true,  true,  true,  false, false, false, false};

static_assert(offsetof(KAR_t, device_id) == 0, "device_id at 0");
static_assert(offsetof(KAR_t, analog) == 4, "analog at 4");
static_assert(offsetof(KAR_t, switch_state) == 34, "switch_state at 34");
static_assert(offsetof(KAR_t, sys_param) == 53, "sys_param at 53");
static_assert(offsetof(KAR_t, ext82) == 65, "ext82 at 65");
static_assert(offsetof(KAR_t, alarm_bits) == 78, "alarm_bits at 78");
static_assert(offsetof(KAR_t, stamp) == 88, "stamp at 88");
static_assert(alignof(KAR_t) == 1, "the record is packed");
