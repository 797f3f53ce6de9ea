#include "tools/kar_bench/views/events.h"

namespace bench {

namespace {

const std::vector<std::string> kAlarmKeys = {"round", "level", "key", "alarm_id", "alarm_type",
                                             "text", "gloss", "value", "seq", "gravity",
                                             "danger"};
const std::vector<std::string> kLatencyKeys = {"latency_median_ms", "latency_worst_ms"};

std::vector<std::string> with(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// An event of a poll or a control request: on a bus it names its unit too.
std::vector<std::string> of_unit(std::vector<std::string> keys) { return with(keys, {"address"}); }

const std::vector<EventKind> kKinds = {
    {event::kRecord,
     of_unit({"source", "round", "type", "hex", "stamp", "fields", "alarms_reported", "stored",
              "store_error", "published_stamp", "clock", "clock_s", "clock_note"}),
     true},
    {event::kAlarm, of_unit(kAlarmKeys), true},
    {event::kAlarmRaised, of_unit(with(kAlarmKeys, {"source"})), true},
    {event::kAlarmCleared, of_unit(with(kAlarmKeys, {"source"})), true},
    {event::kLost, of_unit({"round", "cause", "reason"}), true},
    {event::kAnswersAgain, {"round", "rounds_lost", "address"}, true},
    {event::kControl,
     of_unit({"request", "code", "result", "accepted", "answered", "outcome", "outcome_text",
              "sends", "why", "rtn", "rtn_text", "text", "stopped", "unknown"}),
     true},
    {event::kControlCheck,
     of_unit({"request", "outcome", "element", "asked", "read_back", "value", "shown", "took",
              "verdict", "text"}),
     true},
    {event::kPluginOutput, {"address", "text"}, true},
    {event::kLineSummary,
     of_unit({"port", "outages", "outage_ms", "stopped_in_outage", "silent"}), true},
    {event::kNote, of_unit({"text"}), true},
    {event::kSummary,
     of_unit(with({"rounds", "published", "lost", "interrupted", "stopped", "records_not_stored",
                   "controls_done", "controls_not_done", "controls_not_seen", "controls_unknown"},
                  kLatencyKeys)),
     true},
    {event::kSignal, {"signal_id", "code", "mode", "request_code", "does", "value"}, true},
    {event::kUnit, {"address", "good", "ver", "rtn", "first_ms", "latency_ms", "late", "heard"},
     true},
    {event::kScan,
     with({"tried", "of", "answered", "interrupted", "late", "suggested_scan_timeout_ms",
           "port_failed", "stopped_at"},
          kLatencyKeys),
     true},
    {event::kProbe,
     {"request", "ver", "rtn", "info_bytes", "taken", "first_ms", "latency_ms", "echo", "wants",
      "verdict", "good", "control_code", "skipped"},
     true},
    {event::kVerdict, with({"good", "interrupted", "port_failed", "text", "unit_state"}, kLatencyKeys),
     true},
    {event::kPort, {"device", "names"}, true},
    {event::kSettings,
     {"file", "plugin", "b_mode", "threshold_mode", "init_result", "threshold_ignored", "signals"},
     true},
    // The report's own; in its events file each event of a unit also carries "unit".
    {event::kReport,
     {"live", "site", "started", "bench", "fields", "port", "baud", "rounds", "with_control",
      "settings", "reply_timeout_ms", "plugin"},
     false},
    {event::kReportUnit, {"unit", "address", "data_id", "port", "baud", "history", "file"},
     false},
    {event::kReportEnd, {"ended", "interrupted"}, false},
    {event::kGathered,
     {"unit", "records", "device_id", "fields", "alarms", "alarms_known", "standing_at_end",
      "first_stamp", "last_stamp", "clock_notes", "clock_count", "lost", "timeline"},
     false},
    {event::kError, {"text", "status"}, false},
};

}  // namespace

const std::vector<EventKind>& event_kinds() { return kKinds; }

const EventKind* event_kind(const std::string& name) {
  for (const EventKind& kind : kKinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

Json::Value event_line(const char* name) {
  Json::Value line(Json::objectValue);
  line[event::kKey] = name;
  return line;
}

}  // namespace bench
