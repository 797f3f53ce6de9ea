#include "tools/bench_runner/bench_session.h"

#include "host/pmbus_protocol.h"
#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/report.h"
#include "tools/bench_runner/scenario_recorder.h"
#include "tools/common/stop_signal.h"

namespace {

using tools::stop_requested;

// Longest single wait on the line, so that a stop request is seen soon.
constexpr int kPumpSliceMs = 100;
// A round is five exchanges; one that has not ended after this many reply time-outs is ended.
constexpr int kExchangesPerRound = 6;

}  // namespace

BenchSession::BenchSession(SMDSPDevice& device, int reply_timeout_ms, Report& report,
                           HistoryWriter* history, ScenarioRecorder* recorder)
    : device_(device),
      protocol_(dynamic_cast<PMBusProtocol*>(&device)),
      reply_timeout_ms_(reply_timeout_ms),
      report_(report),
      history_(history),
      recorder_(recorder) {
  standin::host().recording = true;
  standin::host().calls.clear();
  standin::host().listener = [this](const standin::HostCall& call) { log_.take(call); };
}

BenchSession::~BenchSession() { standin::host().listener = nullptr; }

int BenchSession::reload(const Record& record) {
  log_ = RoundLog{};
  const int taken = device_.LoadFromCache(record.data(), static_cast<int>(record.size()));
  settle(0, "cache");
  return taken;
}

bool BenchSession::poll_round(long round) {
  round_ = round;
  log_ = RoundLog{};
  device_.RefreshStatus();
  const End end = run_exchange();
  const std::string reason = lost_reason(end);
  if (settle(round, "poll") > 0) return true;
  report_.lost(round, reason);
  return false;
}

int BenchSession::control(const ControlRequest& request) {
  log_ = RoundLog{};
  ControlReport shown;
  shown.request = request.text;
  shown.code = request.code;
  const ControlStart start = start_control(device_, request);
  shown.result = start.result;
  shown.accepted = start.accepted;
  if (start.accepted) {
    shown.answered = run_exchange() == End::kEnded;
    shown.outcome = query_outcome(device_);
  }
  report_.control(shown);
  settle(round_, "poll");
  return shown.accepted ? shown.outcome : kOutcomeNone;
}

void BenchSession::idle_until(Clock::time_point until) {
  log_ = RoundLog{};
  for (auto now = Clock::now(); now < until && !stop_requested(); now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (standin::pump(device_, static_cast<int>(std::min<long>(left, kPumpSliceMs))) < 0)
      throw BenchError(ExitStatus::kPort, "the port failed");
  }
  settle(round_, "poll");  // a reply that came late may still have completed a round
}

BenchSession::End BenchSession::run_exchange() {
  const auto limit = Clock::now() + std::chrono::milliseconds(kExchangesPerRound * reply_timeout_ms_);
  for (;;) {
    if (log_.reset) return End::kEnded;
    End end = End::kEnded;
    if (device_.IsStalled())
      end = End::kStalled;
    else if (!device_.IsProcessing() || Clock::now() > limit)
      end = End::kNothingAwaited;
    else if (stop_requested())
      end = End::kStopped;
    if (end != End::kEnded) {
      device_.Reset();
      return end;
    }
    if (standin::pump(device_, kPumpSliceMs) < 0)
      throw BenchError(ExitStatus::kPort, "the port failed");
  }
}

std::size_t BenchSession::settle(long round, const std::string& source) {
  for (const Record& block : log_.history) {
    if (history_ == nullptr) continue;
    if (block.size() == kRecordSize)
      history_->append(block);
    else
      report_.note("history block of " + std::to_string(block.size()) + " bytes not stored");
  }
  for (const Record& record : log_.records) {
    report_.record(PublishedRecord{source, round, record, log_.alarms});
    if (recorder_ != nullptr && source == "poll") recorder_->add(record);
  }
  const std::size_t published = log_.records.size();
  log_ = RoundLog{};
  standin::host().calls.clear();
  return published;
}

std::string BenchSession::lost_reason(End end) const {
  const std::string request =
      log_.last_cid2 < 0 ? "the request"
                         : "CID2 " + standin::hex(static_cast<unsigned char>(log_.last_cid2));
  const std::string step =
      protocol_ != nullptr ? " (poll_step " + std::to_string(protocol_->poll_step) + ")" : "";
  switch (end) {
    case End::kStalled:
      return "no reply to " + request + " within " + std::to_string(reply_timeout_ms_) + " ms" + step;
    case End::kNothingAwaited:
      return request + " awaits no reply: it could not be sent, or the exchange hung" + step;
    case End::kStopped:
      return "stopped";
    case End::kEnded:
      break;
  }
  return "the plug-in ended the exchange at the reply to " + request + step;
}
