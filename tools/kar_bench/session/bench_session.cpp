#include "tools/kar_bench/session/bench_session.h"

#include <algorithm>

#include "host/pmbus_protocol.h"
#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "tools/common/hex_text.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/ground/control_check.h"
#include "tools/kar_bench/ground/control_words.h"
#include "tools/kar_bench/ground/event_sink.h"
#include "tools/kar_bench/session/line_prober.h"
#include "tools/kar_bench/session/plugin_stdout.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/kar_bench/files/scenario_recorder.h"
#include "tools/common/stop_signal.h"
#include "yd1363_line/tty.h"
#include "yd1363_line/yd1363_frame.h"

namespace bench {

namespace {

using tools::stop_requested;

// Longest single wait on the line, so that a stop request is seen soon.
constexpr int kPumpSliceMs = 100;
// A round is five exchanges, and may wait a time-out for its address to settle; one that has
// not ended after this many reply time-outs is ended.
constexpr int kExchangesPerRound = 7;

// The sessions alive, each taking the host calls of its own device.
std::vector<BenchSession*>& sessions() {
  static std::vector<BenchSession*> alive;
  return alive;
}

}  // namespace

BenchSession::BenchSession(SMDSPDevice& device, int reply_timeout_ms, EventSink& report,
                           const SessionParts& parts)
    : device_(device),
      protocol_(dynamic_cast<PMBusProtocol*>(&device)),
      reply_timeout_ms_(reply_timeout_ms),
      report_(report),
      parts_(parts) {
  standin::host().recording = true;
  standin::host().calls.clear();
  sessions().push_back(this);
  standin::host().listener = [](const standin::HostCall& call) {
    for (BenchSession* session : sessions())
      if (call.device == &session->device_) session->log_.take(call);
  };
}

BenchSession::~BenchSession() {
  auto& alive = sessions();
  alive.erase(std::find(alive.begin(), alive.end(), this));
  if (alive.empty()) standin::host().listener = nullptr;
}

EventSink& BenchSession::report() {
  report_.set_address(parts_.bus ? parts_.address : -1);
  return report_;
}

void BenchSession::finish_rounds(bool stopped) {
  // The last round lost may yet get its late reply: heard for as long as its address settles.
  while (pending_lost_ && !stopped && !stop_requested() && standin::settling(device_) &&
         standin::pump(device_, kPumpSliceMs) >= 0)
    take_line();
  report_pending_lost(true);
}

void BenchSession::report_summary(bool stopped) {
  finish_rounds(stopped);
  check_control(nullptr);
  summary_.stopped = stopped;
  report().summary(summary_);
}

void BenchSession::check_control(const Record* record) {
  if (!check_) return;
  if (record != nullptr) check_->record = *record;
  // An acknowledged setpoint is counted once the record shows it, or once none will come.
  if (check_->outcome == kOutcomeDone) {
    const std::string verdict = control_check_verdict(*check_);
    ++(verdict == "not seen" ? summary_.controls_not_seen : summary_.controls_done);
  } else if (check_->unknown && record != nullptr) {
    // A record came after all: it tells whether the unit took it.
    --summary_.controls_unknown;
    ++(control_check_verdict(*check_) == "done" ? summary_.controls_done
                                                : summary_.controls_not_done);
  }
  report().control_check(*check_);
  check_.reset();
}

int BenchSession::reload(const Record& record) {
  log_ = RoundLog{};
  const int taken = device_.LoadFromCache(record.data(), static_cast<int>(record.size()));
  show_round(0, "cache", &record);
  return taken;
}

bool BenchSession::poll_round(long round) {
  round_ = round;
  round_started_ = Clock::now();
  log_ = RoundLog{};
  ExchangeFacts facts;
  facts.before = line_counts();
  device_.RefreshStatus();
  try {
    facts.end = exchange_and_take();
  } catch (const BenchError& error) {
    if (error.status() != ExitStatus::kPort) throw;
    ++summary_.rounds;
    ++summary_.lost["port lost"];
    ++lost_in_a_row_;
    report().lost(LostRound{round, "port lost", "the port failed during the round"});
    log_ = RoundLog{};
    throw;
  }
  facts.after = line_counts();
  facts.last_cid2 = log_.last_cid2;
  facts.poll_step = protocol_ != nullptr ? protocol_->poll_step : 0;
  facts.reply_timeout_ms = reply_timeout_ms_;
  const LostRound lost = lost_round(round, facts);
  ++summary_.rounds;
  report_drops(facts.before, facts.after);
  if (show_round(round, "poll") > 0) {
    report_pending_lost(true);  // the round before, if it was still awaited
    if (lost_in_a_row_ > 0) report().answers_again(parts_.address, round, lost_in_a_row_);
    lost_in_a_row_ = 0;
    return true;
  }
  if (facts.end == End::kStopped) {  // the user ended it: nothing is wrong with the unit
    ++summary_.interrupted;
    return false;
  }
  // A reply that did not come may yet come late: the round is told once the address settled.
  report_pending_lost(true);
  pending_lost_ = PendingLost{lost, facts.after.late_replies,
                              " (poll_step " + std::to_string(facts.poll_step) + ")"};
  if (lost.cause != "no reply") report_pending_lost(true);
  return false;
}

int BenchSession::control(const ControlCommand& request) {
  log_ = RoundLog{};
  ControlOutcome shown;
  shown.request = request.text;
  shown.code = request.code;
  shown.sends = request.sends;
  const standin::LineCounts before = line_counts();
  const unsigned long sent_before = standin::requests_sent(device_);
  const ControlStart start = start_control(device_, request);
  shown.result = start.result;
  shown.accepted = start.accepted;
  if (!start.accepted && !request.signal_id.empty())
    shown.why = signal_refusal(request.signal_id, request.code, request.b_mode);
  std::optional<BenchError> failed;  // the line failed during the exchange
  if (start.accepted) {
    End end = End::kEnded;
    try {
      end = exchange_and_take();
    } catch (const BenchError& error) {
      if (error.status() != ExitStatus::kPort) throw;
      failed = error;
    }
    shown.answered = !failed && end == End::kEnded;
    shown.stopped = end == End::kStopped;
    shown.port_failed = failed.has_value();
    shown.outcome = query_outcome(device_);
    const standin::LineCounts after = line_counts();
    if (after.replies > before.replies && after.last_rtn != 0) shown.rtn = after.last_rtn;
    // Sent, and neither answered nor timed out: the unit may have taken it.
    shown.unknown = (shown.port_failed || shown.stopped) && shown.outcome == kOutcomeNone &&
                    standin::requests_sent(device_) > sent_before &&
                    after.replies == before.replies;
  }
  const int outcome = shown.accepted ? shown.outcome : kOutcomeNone;
  shown.looked_at = shown.accepted && !request.reads_back.empty();
  report().control(shown);
  if (shown.unknown)
    ++summary_.controls_unknown;
  else if (outcome != kOutcomeDone)
    ++summary_.controls_not_done;
  else if (!shown.looked_at)
    ++summary_.controls_done;  // an on/off: the bench cannot know the unit's switch
  if (!failed) show_round(round_, "poll");
  if (shown.looked_at)
    check_ = ControlCheck{request.text, outcome, request.reads_back, request.asked, {},
                          shown.unknown};
  if (failed) throw *failed;
  return outcome;
}

void BenchSession::idle_until(Clock::time_point until) {
  log_ = RoundLog{};
  for (auto now = Clock::now(); now < until && !stop_requested(); now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (standin::pump(device_, static_cast<int>(std::min<long>(left, kPumpSliceMs))) < 0)
      throw BenchError(ExitStatus::kPort, "the port failed");
    take_line();
  }
  show_round(round_, "poll");  // a reply that came late may still have completed a round
}

void BenchSession::take_line() {
  if (protocol_ == nullptr) return;
  for (const long ms : standin::take_reply_delays(*protocol_)) summary_.latency.add(ms);
  const standin::LineCounts counts = line_counts();
  if (counts.before_first > before_first_told_) {
    before_first_told_ = counts.before_first;
    report().note(kBeforeFirstNote);
  }
  if (counts.never_quiet && !never_quiet_told_) {
    never_quiet_told_ = true;
    report().note(kNeverQuietNote);
  }
  report_pending_lost(false);
}

void BenchSession::report_pending_lost(bool now) {
  if (!pending_lost_) return;
  const standin::LineCounts counts = line_counts();
  LostRound& lost = pending_lost_->lost;
  if (counts.late_replies > pending_lost_->late_replies) {
    lost.cause = "late reply";
    lost.reason = "the reply to CID2 " + tools::hex_byte(static_cast<unsigned char>(counts.late_cid2)) +
                  " came " + std::to_string(counts.late_ms) +
                  " ms after the request, beyond the reply time-out of " +
                  std::to_string(reply_timeout_ms_) + " ms; it was dropped" +
                  pending_lost_->step;
  } else if (!now && standin::settling(device_)) {
    return;  // its late reply may still come
  }
  ++summary_.lost[lost.cause];
  ++lost_in_a_row_;
  report().lost(lost);
  pending_lost_.reset();
}

void BenchSession::report_drops(const standin::LineCounts& before,
                                const standin::LineCounts& after) {
  if (after.repeats > before.repeats)
    report().note("address " + std::to_string(parts_.address) + " sent its " +
                  tools::hex_byte(static_cast<unsigned char>(after.repeat_cid2)) + " reply twice" +
                  (after.repeats - before.repeats > 1
                       ? " (" + std::to_string(after.repeats - before.repeats) + " copies)"
                       : "") +
                  "; the copy was dropped");
}

BenchSession::End BenchSession::run_exchange() {
  const auto limit = Clock::now() + std::chrono::milliseconds(kExchangesPerRound * reply_timeout_ms_);
  for (;;) {
    take_line();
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

BenchSession::End BenchSession::exchange_and_take() {
  const End end = run_exchange();
  take_line();
  return end;
}

std::size_t BenchSession::show_round(long round, const std::string& source,
                                     const Record* stored_copy) {
  if (parts_.plugin_out != nullptr)
    report().plugin_lines(parts_.address, parts_.plugin_out->take());
  Stored stored = parts_.history == nullptr ? Stored::kNoHistory : Stored::kStored;
  std::string store_error;
  std::string record_error;
  if (stored_copy != nullptr) {
    stored = Stored::kReloaded;  // its completion stored it again; the file has it already
  } else if (parts_.history != nullptr) {
    try {
      for (const Record& block : log_.history) {
        if (block.size() == kRecordSize)
          parts_.history->append(block);
        else
          report().note("history block of " + std::to_string(block.size()) + " bytes not stored");
      }
    } catch (const BenchError& error) {
      stored = Stored::kNotStored;
      store_error = error.what();
    }
  }
  for (const Record& record : log_.records) {
    PublishedRecord shown{source, round, record, log_.alarms, stored, store_error, {}};
    if (stored_copy != nullptr) {
      shown.bytes = *stored_copy;
      shown.published_stamp = stamp_text(record.data() + kStampOffset);
    }
    report().record(shown);
    track_alarms(source, round, log_.alarms);
    // A scenario that cannot be written ends the run once the round is counted: the record
    // was published all the same.
    if (parts_.recorder != nullptr && source == "poll" && record_error.empty()) {
      try {
        parts_.recorder->add(record, round_started_);
      } catch (const BenchError& error) {
        record_error = error.what();
      }
    }
    if (source == "poll") check_control(&record);
  }
  const std::size_t published = log_.records.size();
  if (source == "poll") summary_.published += static_cast<long>(published);
  log_ = RoundLog{};
  standin::host().calls.clear();
  if (stored == Stored::kNotStored) {
    summary_.records_not_stored += static_cast<long>(published);
    throw BenchError(ExitStatus::kFile, store_error);
  }
  if (!record_error.empty()) throw BenchError(ExitStatus::kFile, record_error);
  return published;
}

void BenchSession::track_alarms(const std::string& source, long round, const std::vector<AlarmReport>& reports) {
  if (reports.empty()) return;
  std::set<std::string> now;
  for (const AlarmReport& alarm : reports) {
    if (alarm.value) now.insert(alarm.key);
    const bool before = alarms_set_.count(alarm.key) != 0;
    if (alarm.value != before && (alarms_known_ || alarm.value))
      report().alarm_change(source, round, alarm, alarm.value);
  }
  alarms_set_ = now;
  alarms_known_ = true;
}

standin::LineCounts BenchSession::line_counts() const {
  return protocol_ != nullptr ? standin::line_counts(*protocol_) : standin::LineCounts{};
}

}  // namespace bench
