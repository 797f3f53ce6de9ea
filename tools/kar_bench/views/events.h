// The events kar-bench writes with --json, and the report's own between kar-bench report and
// its renderer: one JSON object a line, its kind in "event". Each kind is named here once, with
// the keys it may hold; the README's events table and kar-report.py are checked against it.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace bench {

namespace event {
constexpr char kKey[] = "event";  // the key that names the kind
// a poll's and a control request's
constexpr char kRecord[] = "record";
constexpr char kAlarm[] = "alarm";
constexpr char kAlarmRaised[] = "alarm_raised";
constexpr char kAlarmCleared[] = "alarm_cleared";
constexpr char kLost[] = "lost";
constexpr char kAnswersAgain[] = "answers_again";
constexpr char kControl[] = "control";
constexpr char kControlCheck[] = "control_check";
constexpr char kPluginOutput[] = "plugin_output";
constexpr char kLineSummary[] = "line_summary";
constexpr char kNote[] = "note";
constexpr char kSummary[] = "summary";
// the other commands'
constexpr char kSignal[] = "signal";
constexpr char kUnit[] = "unit";
constexpr char kScan[] = "scan";
constexpr char kProbe[] = "probe";
constexpr char kVerdict[] = "verdict";
constexpr char kPort[] = "port";
constexpr char kSettings[] = "settings";
// the report's, in its events file only
constexpr char kReport[] = "report";
constexpr char kReportUnit[] = "report_unit";
constexpr char kReportEnd[] = "report_end";
constexpr char kGathered[] = "gathered";  // what a part gathered of its unit for the page
constexpr char kError[] = "error";
}  // namespace event

struct EventKind {
  const char* name;
  std::vector<std::string> keys;  // every key it may hold but "event"
  bool on_stdout;                 // written with --json (and listed in the README); else the
                                  // report's own
};

// Every kind, in the order of the README's table, the report's own last.
const std::vector<EventKind>& event_kinds();

// The kind named name; nullptr when there is none.
const EventKind* event_kind(const std::string& name);

// A line of the kind name, to be filled.
Json::Value event_line(const char* name);

}  // namespace bench
