#include "tools/kar_sim/unit.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr unsigned char kCidOnOff = 0x45;
constexpr unsigned char kCidSetpoint = 0x49;

struct Switch {
  unsigned char info;
  unsigned state;
};
constexpr Switch kSwitches[] = {{0x10, 1}, {0x1F, 0}};

struct Setpoint {
  unsigned char selector;
  std::size_t param;
};
constexpr Setpoint kSetpoints[] = {{0x80, kTempSetpoint}, {0x81, kHumiditySetpoint}};

// The RTN the unit answers to a damaged frame, or nothing when it cannot trust the frame.
std::optional<unsigned char> damage_rtn(yd1363::Status status) {
  switch (status) {
    case yd1363::Status::kBadChecksum: return kRtnBadChecksum;
    case yd1363::Status::kBadLengthChecksum: return kRtnBadLengthChecksum;
    default: return std::nullopt;
  }
}

}  // namespace

Unit::Unit(unsigned char address, Scenario scenario)
    : address_(address), state_(std::move(scenario.start)), steps_(std::move(scenario.steps)) {
  std::stable_sort(steps_.begin(), steps_.end(),
                   [](const Step& a, const Step& b) { return a.after_s < b.after_s; });
}

yd1363::Frame Unit::bare_reply(unsigned char rtn) const {
  return {kUnitVer, address_, kUnitCid1, rtn, {}};
}

std::optional<yd1363::Frame> Unit::answer(const yd1363::Scanned& request, bool& changed) {
  changed = false;
  const yd1363::Frame& frame = request.frame;
  if (request.status != yd1363::Status::kGood) {
    const std::optional<unsigned char> rtn = damage_rtn(request.status);
    if (!rtn || frame.adr != address_) return std::nullopt;
    return bare_reply(*rtn);
  }
  if (frame.adr != address_) return std::nullopt;
  if (frame.ver != kUnitVer) return bare_reply(kRtnBadVer);
  if (frame.cid1 != kUnitCid1) return bare_reply(kRtnBadCommand);
  return command(frame, changed);
}

yd1363::Frame Unit::command(const yd1363::Frame& request, bool& changed) {
  for (int g = 0; g < kGroupCount; ++g) {
    if (kGroups[g].cid2 != request.cid2) continue;
    yd1363::Frame reply = bare_reply(kRtnNormal);
    reply.info = group_info(state_, static_cast<GroupId>(g));
    return reply;
  }
  const std::vector<unsigned char>& info = request.info;
  if (request.cid2 == kCidOnOff) {
    for (const Switch& s : kSwitches) {
      if (info.size() != 1 || info[0] != s.info) continue;
      changed = state_.groups[kSwitchState][kUnitOnByte] != s.state;
      state_.groups[kSwitchState][kUnitOnByte] = s.state;
      return bare_reply(kRtnNormal);
    }
    return bare_reply(kRtnBadFormat);
  }
  if (request.cid2 == kCidSetpoint) {
    for (const Setpoint& s : kSetpoints) {
      if (info.size() != 3 || info[0] != s.selector) continue;
      const unsigned value = static_cast<unsigned>(info[1]) << 8 | info[2];
      changed = state_.groups[kSysParam][s.param] != value;
      state_.groups[kSysParam][s.param] = value;
      return bare_reply(kRtnNormal);
    }
    return bare_reply(kRtnBadFormat);
  }
  return bare_reply(kRtnBadCommand);
}

bool Unit::advance(double elapsed_s) {
  bool applied = false;
  for (; next_step_ < steps_.size() && steps_[next_step_].after_s <= elapsed_s; ++next_step_) {
    for (const auto& change : steps_[next_step_].changes)
      state_.groups[change.first] = change.second;
    applied = true;
  }
  return applied;
}

}  // namespace sim
