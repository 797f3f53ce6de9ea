#include "tools/kar_sim/faults.h"

#include <iterator>

namespace sim {
namespace {

struct Named {
  Fault fault;
  const char* name;
};
constexpr Named kNames[] = {{Fault::kNone, "none"},
                            {Fault::kNoReply, "no-reply"},
                            {Fault::kShort, "short"},
                            {Fault::kCorrupt, "corrupt"},
                            {Fault::kRefuse, "refuse"},
                            {Fault::kOtherAddress, "other-address"},
                            {Fault::kOtherCid1, "other-cid1"},
                            {Fault::kLong, "long"},
                            {Fault::kLate, "late"}};
constexpr Fault kRandomKinds[] = {Fault::kNoReply, Fault::kShort, Fault::kCorrupt, Fault::kRefuse};
constexpr std::size_t kRtnAt = 7;  // first RTN character: SOI, VER, ADR, CID1

}  // namespace

const char* fault_name(Fault fault) {
  for (const Named& named : kNames)
    if (named.fault == fault) return named.name;
  return "?";
}

std::string fault_names_text() {
  std::string text;
  for (const Named& named : kNames) text += (text.empty() ? "" : "|") + std::string(named.name);
  return text;
}

std::optional<Fault> parse_fault(const std::string& text) {
  for (const Named& named : kNames)
    if (text == named.name) return named.fault;
  return std::nullopt;
}

FaultPicker::FaultPicker(const FaultPlan& plan) : plan_(plan), random_(plan.seed) {}

Fault FaultPicker::pick(unsigned char address, unsigned char cid2) {
  if (plan_.cid2 >= 0 && plan_.cid2 != cid2) return Fault::kNone;
  if (plan_.address >= 0 && plan_.address != address) return Fault::kNone;
  if (plan_.one_in == 0) return plan_.kind.value_or(Fault::kNone);
  if (std::uniform_int_distribution<unsigned>(1, plan_.one_in)(random_) != 1) return Fault::kNone;
  if (plan_.kind) return *plan_.kind;
  std::uniform_int_distribution<std::size_t> any(0, std::size(kRandomKinds) - 1);
  return kRandomKinds[any(random_)];
}

std::string faulty_wire(const yd1363::Frame& reply, Fault fault) {
  if (fault == Fault::kNoReply) return {};
  yd1363::Frame sent = reply;
  if (fault == Fault::kShort && !sent.info.empty()) sent.info.pop_back();
  if (fault == Fault::kLong) sent.info.push_back(0);
  if (fault == Fault::kOtherAddress) sent.adr = static_cast<unsigned char>(sent.adr + 1);
  if (fault == Fault::kOtherCid1) sent.cid1 = static_cast<unsigned char>(sent.cid1 ^ 0x01);
  std::string wire = yd1363::encode(sent);
  if (fault == Fault::kCorrupt) wire[kRtnAt] = wire[kRtnAt] == '0' ? '8' : '0';
  return wire;
}

}  // namespace sim
