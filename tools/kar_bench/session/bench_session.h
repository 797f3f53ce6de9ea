// The host's job around one device on one line: poll rounds, control requests and the cache
// reload, each shown through the report, with the device history and the scenario kept.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "standin_host/line.h"
#include "tools/kar_bench/ground/event_sink.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/session/lost_round.h"
#include "tools/kar_bench/rounds/round_log.h"

class PMBusProtocol;
class SMDSPDevice;

namespace bench {

class PluginStdout;
class ScenarioRecorder;
struct ControlCommand;

using Clock = std::chrono::steady_clock;

// What a session keeps beside its device; each may be null.
struct SessionParts {
  HistoryWriter* history = nullptr;
  ScenarioRecorder* recorder = nullptr;
  PluginStdout* plugin_out = nullptr;  // what the plug-in writes, shown as its lines
  int address = 1;                     // the unit's
  bool bus = false;                    // several units: the address goes with each item
};

class BenchSession {
 public:
  // The device must be configured and its port open. Sessions share the stand-in host's
  // listener for their lifetime: each takes its device's calls.
  BenchSession(SMDSPDevice& device, int reply_timeout_ms, EventSink& report,
               const SessionParts& parts);
  ~BenchSession();
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;

  // Hands a record from the history to LoadFromCache and shows it as it was stored; what its
  // completion stores is not appended again. Returns LoadFromCache's result.
  int reload(const Record& record);
  // Runs one poll round: RefreshStatus, then the line until the round ends or its reply is
  // overdue. Returns true when the round published a record. A port that fails loses the
  // round ("port lost") and throws BenchError(kPort).
  bool poll_round(long round);
  // Carries out one control request and reads its outcome once the exchange ended. Returns
  // the outcome (kOutcomeNone when not accepted or not answered). One not carried out is
  // looked at again in the next record: what the unit reports of the element it changes.
  int control(const ControlCommand& request);
  // Keeps taking bytes from the line until `until`, as the host does between rounds.
  void idle_until(Clock::time_point until);
  // What the session did so far.
  const RunSummary& summary() const { return summary_; }
  // Tells a lost round still kept back for its late reply, after waiting for it as long as the
  // unit's address settles (not when stopped).
  void finish_rounds(bool stopped = false);
  // Reports the summary, under the unit's address on a bus (and a control check that no
  // record came for); stopped: a stop signal ended the run.
  void report_summary(bool stopped = false);
  SMDSPDevice& device() { return device_; }

 private:
  using End = ExchangeEnd;
  // Pumps until the exchange ends; ends it with Reset() when its reply is overdue.
  End run_exchange();
  // run_exchange(), then take_line().
  End exchange_and_take();
  // Takes what the line told since: the replies' delays, a lost round's late reply, what came
  // while the line settled after it opened.
  void take_line();
  // Reports the lost round kept back, once its late reply came, its address settled, or now.
  void report_pending_lost(bool now);
  // Notes what the line dropped of the unit between before and after: a repeated reply.
  void report_drops(const standin::LineCounts& before, const standin::LineCounts& after);
  standin::LineCounts line_counts() const;
  // The report, set to tell of this unit.
  EventSink& report();
  // Shows and stores what the log holds for `round`; returns the number of records. A reload
  // (`stored_copy` the record as the history holds it) is shown as stored and not appended.
  // Throws BenchError(kFile) after showing the records when the history refused one.
  std::size_t show_round(long round, const std::string& source,
                         const Record* stored_copy = nullptr);
  // Shows the alarms that rose or cleared since the record before.
  void track_alarms(const std::string& source, long round,
                    const std::vector<AlarmReport>& reports);

  // Reports the control check once a record of the unit came, or when none will.
  void check_control(const Record* record);

  SMDSPDevice& device_;
  PMBusProtocol* protocol_;
  int reply_timeout_ms_;
  EventSink& report_;
  SessionParts parts_;
  RoundLog log_;
  long round_ = 0;  // the latest poll round, for what arrives after it
  long lost_in_a_row_ = 0;  // rounds lost since the unit last published
  Clock::time_point round_started_;  // when the latest poll round asked the unit
  RunSummary summary_;
  std::set<std::string> alarms_set_;  // keys set in the latest record shown
  bool alarms_known_ = false;         // a record with alarm reports was shown
  std::optional<ControlCheck> check_;  // a control not carried out, to look at again
  struct PendingLost {
    LostRound lost;
    unsigned long late_replies;  // the count when the round was lost
    std::string step;            // " (poll_step N)"
  };
  std::optional<PendingLost> pending_lost_;  // a round lost without a reply, its late one awaited
  unsigned long before_first_told_ = 0;  // frames heard while the line settled, told so far
  bool never_quiet_told_ = false;
};

}  // namespace bench
