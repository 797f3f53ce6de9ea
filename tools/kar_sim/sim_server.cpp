#include "tools/kar_sim/sim_server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/common/compact_json.h"
#include "tools/common/hex_text.h"
#include "tools/common/replace_file.h"
#include "yd1363_line/frame_trace.h"

namespace sim {

Server::Server(std::vector<Unit> units, const FaultPlan& faults, std::FILE* log,
               std::string state_out)
    : units_(std::move(units)),
      faults_(faults),
      late_ms_(faults.late_ms),
      log_(log),
      state_out_(std::move(state_out)) {}

Server::Server(Unit unit, const FaultPlan& faults, std::FILE* log, std::string state_out)
    : Server(std::vector<Unit>{std::move(unit)}, faults, log, std::move(state_out)) {}

std::string Server::take(const unsigned char* data, std::size_t len) {
  std::string out;
  for (const Reply& reply : answer(data, len)) out += reply.wire;
  return out;
}

std::vector<Reply> Server::answer(const unsigned char* data, std::size_t len) {
  found_.clear();
  scanner_.feed(data, len, found_);
  std::vector<Reply> out;
  for (const yd1363::Scanned& request : found_) {
    if (!last_sent_.empty() && request.wire == last_sent_) {
      yd1363::trace_frame("<- ", request.wire, "echo");
      last_sent_.clear();
      continue;
    }
    const bool good = request.status == yd1363::Status::kGood;
    yd1363::trace_frame("<- ", request.wire, good ? nullptr : yd1363::status_name(request.status));
    Reply reply = handle(request);
    if (reply.wire.empty()) continue;
    yd1363::trace_frame("-> ", reply.wire);
    last_sent_ = reply.wire;
    out.push_back(std::move(reply));
  }
  return out;
}

// The addressed unit acts on one frame; returns its reply, an empty wire for none. A frame too
// damaged to trust is answered by no unit.
Reply Server::handle(const yd1363::Scanned& request) {
  const bool good = request.status == yd1363::Status::kGood;
  Unit* unit = nullptr;
  for (Unit& candidate : units_)
    if (candidate.address() == request.frame.adr) unit = &candidate;
  if (unit == nullptr) return {};  // no unit of ours: silence, as on a bus
  const Fault fault = good ? faults_.pick(unit->address(), request.frame.cid2) : Fault::kNone;
  bool changed = false;
  const std::optional<yd1363::Frame> reply =
      fault == Fault::kRefuse ? unit->bare_reply(kRtnRefused) : unit->answer(request, changed);
  Reply out;
  if (reply) out.wire = faulty_wire(*reply, fault);
  if (fault == Fault::kLate) out.delay_ms = late_ms_;
  log(request, out.wire.empty() ? nullptr : &*reply, fault);
  if (changed) write_state();
  return out;
}

void Server::log(const yd1363::Scanned& request, const yd1363::Frame* reply, Fault fault) {
  if (log_ == nullptr) return;
  const bool readable = request.status == yd1363::Status::kGood ||
                        request.status == yd1363::Status::kBadChecksum;
  Json::Value line(Json::objectValue);
  line["adr"] = request.frame.adr;
  line["cid2"] = readable ? Json::Value(request.frame.cid2) : Json::Value();
  line["info"] = tools::hex_text(request.frame.info.data(), request.frame.info.size(),
                                 tools::HexCase::kUpper);
  line["rtn"] = reply != nullptr ? Json::Value(reply->cid2) : Json::Value();
  line["fault"] = fault_name(fault);
  if (request.status != yd1363::Status::kGood) line["error"] = yd1363::status_name(request.status);
  std::fprintf(log_, "%s\n", tools::compact_json(line).c_str());
  std::fflush(log_);
}

void Server::advance(double elapsed_s) {
  bool changed = false;
  for (Unit& unit : units_) changed = unit.advance(elapsed_s) || changed;
  if (changed) write_state();
}

Json::Value Server::states() const {
  if (units_.size() == 1) return state_document(units_.front().state());
  Json::Value by_address(Json::objectValue);
  for (const Unit& unit : units_)
    by_address[std::to_string(unit.address())] = state_document(unit.state());
  return by_address;
}

bool Server::write_state() {
  if (state_out_.empty()) return true;
  switch (tools::replace_file(state_out_, tools::compact_json(states()) + '\n')) {
    case tools::Replaced::kDone:
      return true;
    case tools::Replaced::kWriteFailed:
      std::fprintf(stderr, "kar-sim: cannot write %s: %s\n", state_out_.c_str(),
                   std::strerror(errno));
      return false;
    case tools::Replaced::kRenameFailed:
      std::fprintf(stderr, "kar-sim: cannot replace %s: %s\n", state_out_.c_str(),
                   std::strerror(errno));
      return false;
  }
  return false;
}

}  // namespace sim
