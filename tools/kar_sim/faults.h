// Faults the simulated unit puts into its replies on request, to show how the host and the
// plug-in cope with a line that misbehaves.
//
//   no-reply  the unit stays silent
//   short     a good frame whose INFO lacks its last byte (a reply without INFO stays as it is)
//   corrupt   one character of RTN changed, so the frame fails its CHKSUM
//   refuse    RTN 0x06 and no INFO; a control request is then not carried out
//   other-address  the good reply, but from ADR + 1: another unit's, for the host
//   other-cid1     the good reply, but with CID1 0x61: another kind of equipment's
//   long      a good frame whose INFO has one byte (0) more
//   late      the good reply, sent late_ms after the request
//
// A fault applies to every reply to a good request, or with one_in N to one in N of them at
// random (the kind given, or any of the first four); with cid2 only to replies to that command,
// with address only to the replies of the unit at that address.
// Replies to damaged requests are sent as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "yd1363_line/yd1363_frame.h"

namespace sim {

enum class Fault {
  kNone, kNoReply, kShort, kCorrupt, kRefuse, kOtherAddress, kOtherCid1, kLong, kLate
};

// "none", "no-reply", "short", "corrupt", "refuse", "other-address", "other-cid1", "long",
// "late".
const char* fault_name(Fault fault);
// Every name, as the help lists them: "none|no-reply|...|late".
std::string fault_names_text();
// The fault named text; nullopt for a name that is none of the above.
std::optional<Fault> parse_fault(const std::string& text);

struct FaultPlan {
  std::optional<Fault> kind;  // unset: none, or with one_in any of the first four
  unsigned one_in = 0;        // 0: every reply
  std::uint32_t seed = 1;
  int cid2 = -1;              // -1: every command
  int address = -1;           // -1: every unit
  int late_ms = 500;          // how late a late reply comes
};

class FaultPicker {
 public:
  explicit FaultPicker(const FaultPlan& plan);
  // The fault for the reply of the unit at address to a good request with this CID2. Draws
  // from the random sequence only for requests the plan covers, so a seed replays the same
  // faults.
  Fault pick(unsigned char address, unsigned char cid2);

 private:
  FaultPlan plan_;
  std::mt19937 random_;
};

// The wire text of reply after a no-reply, short, long, corrupt, other-address or other-cid1
// fault: empty for no-reply. kNone, kLate and kRefuse (which the unit acts on before it
// replies) leave it as encoded.
std::string faulty_wire(const yd1363::Frame& reply, Fault fault);

}  // namespace sim
