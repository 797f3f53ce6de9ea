#include "tools/simulator/sim_server.h"

#include <cstdio>
#include <utility>

#include "standin_host/frame_trace.h"
#include "tools/common/compact_json.h"
#include "tools/common/hex_text.h"
#include "tools/common/replace_file.h"

namespace sim {

Server::Server(Unit unit, const FaultPlan& faults, std::FILE* log, std::string state_out)
    : unit_(std::move(unit)), faults_(faults), log_(log), state_out_(std::move(state_out)) {}

std::string Server::take(const unsigned char* data, std::size_t len) {
  found_.clear();
  scanner_.feed(data, len, found_);
  std::string out;
  for (const yd1363::Scanned& request : found_) {
    if (!last_sent_.empty() && request.wire == last_sent_) {
      standin::trace_frame("<- ", request.wire, "echo");
      last_sent_.clear();
      continue;
    }
    const bool good = request.status == yd1363::Status::kGood;
    standin::trace_frame("<- ", request.wire, good ? nullptr : yd1363::status_name(request.status));
    const std::string reply = handle(request);
    if (reply.empty()) continue;
    standin::trace_frame("-> ", reply);
    last_sent_ = reply;
    out += reply;
  }
  return out;
}

// The unit acts on one frame; returns the reply's wire text, empty for none.
std::string Server::handle(const yd1363::Scanned& request) {
  const bool good = request.status == yd1363::Status::kGood;
  if (request.frame.adr != unit_.address() && request.status != yd1363::Status::kBadForm &&
      request.status != yd1363::Status::kTooLong)
    return {};  // another unit's
  const Fault fault = good ? faults_.pick(request.frame.cid2) : Fault::kNone;
  bool changed = false;
  const std::optional<yd1363::Frame> reply =
      fault == Fault::kRefuse ? unit_.bare_reply(kRtnRefused) : unit_.answer(request, changed);
  const std::string wire = reply ? faulty_wire(*reply, fault) : std::string();
  log(request, wire.empty() ? nullptr : &*reply, fault);
  if (changed) write_state();
  return wire;
}

void Server::log(const yd1363::Scanned& request, const yd1363::Frame* reply, Fault fault) {
  if (log_ == nullptr) return;
  const bool readable = request.status == yd1363::Status::kGood ||
                        request.status == yd1363::Status::kBadChecksum;
  Json::Value line(Json::objectValue);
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
  if (unit_.advance(elapsed_s)) write_state();
}

bool Server::write_state() {
  if (state_out_.empty()) return true;
  const std::string partial = state_out_ + ".partial";
  switch (tools::replace_file(state_out_, partial,
                              tools::compact_json(state_document(unit_.state())) + '\n')) {
    case tools::Replaced::kDone:
      return true;
    case tools::Replaced::kWriteFailed:
      std::fprintf(stderr, "kar-sim: cannot write %s\n", partial.c_str());
      return false;
    case tools::Replaced::kRenameFailed:
      std::fprintf(stderr, "kar-sim: cannot replace %s\n", state_out_.c_str());
      return false;
  }
  return false;
}

}  // namespace sim
