// The air-conditioning unit's side of the line: what it answers to each frame addressed to it.
//
//   CID1 0x60, CID2   answer
//   0x42 0x43 0x47    analog, switch_state, sys_param (30, 19, 12 INFO bytes)
//   0x82 0x85         ext82, alarm_bits (13 bytes; 11 bytes, the last one 0)
//   0x45              INFO 0x10 switches the unit on, 0x1F off (switch_state[0] 1 / 0)
//   0x49              INFO 0x80 or 0x81 and a 16-bit value, most significant byte first:
//                     temperature or humidity setpoint in tenths (sys_param[0] / [1])
//   anything else     RTN 0x04
//
// A request with a bad CHKSUM is answered RTN 0x02, a bad LCHKSUM RTN 0x03, another VER than
// the unit's RTN 0x01, a control request with INFO the unit cannot take RTN 0x05.
//
// These codes are the unit's own, written apart from the plug-in's device/kar_codes.h on
// purpose: shared, a wrong code in the plug-in would pass every end-to-end test.
#pragma once

#include <optional>

#include "tools/kar_sim/scenario.h"
#include "yd1363_line/yd1363_frame.h"

namespace sim {

constexpr unsigned char kUnitVer = 0x21;
constexpr unsigned char kUnitCid1 = 0x60;
constexpr unsigned char kRtnNormal = 0x00;
constexpr unsigned char kRtnBadVer = 0x01;
constexpr unsigned char kRtnBadChecksum = 0x02;
constexpr unsigned char kRtnBadLengthChecksum = 0x03;
constexpr unsigned char kRtnBadCommand = 0x04;
constexpr unsigned char kRtnBadFormat = 0x05;
constexpr unsigned char kRtnRefused = 0x06;  // the "refuse" fault

class Unit {
 public:
  Unit(unsigned char address, Scenario scenario);

  // The reply to one frame from the line, acting on it first (a control request changes the
  // state). No reply (nullopt) for a frame addressed to another unit or too damaged to tell.
  // changed becomes true when the state changed.
  std::optional<yd1363::Frame> answer(const yd1363::Scanned& request, bool& changed);
  // A reply with rtn and no INFO, as the unit sends it.
  yd1363::Frame bare_reply(unsigned char rtn) const;
  // Applies the steps that are due elapsed_s seconds after the start and not applied yet.
  // Returns true when one was.
  bool advance(double elapsed_s);

  unsigned char address() const { return address_; }
  const UnitState& state() const { return state_; }

 private:
  yd1363::Frame command(const yd1363::Frame& request, bool& changed);

  unsigned char address_;
  UnitState state_;
  std::vector<Step> steps_;
  std::size_t next_step_ = 0;
};

}  // namespace sim
