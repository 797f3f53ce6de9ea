// The sinks of kar-bench's events (ground/event_sink.h): as text for people (a table per record,
// or one line per round with --brief), as one JSON object per line, or kept in memory; and the
// texts and JSON pieces they share.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/kar_bench/ground/event_sink.h"

namespace bench {

class FieldMap;

// How a sink shows things.
struct SinkView {
  enum Kind { kText, kBrief, kJson };
  Kind kind = kText;
  bool table = false;         // text: every element of a record, not the mapped ones only
  bool plugin_lines = false;  // text and brief: the plug-in's own lines, marked; else left out
  bool mapped_only = false;   // JSON: a record line carries the device id and the mapped fields
                              // only, without its bytes (the report's parts: lines a tenth as long)
  int unit = -1;              // JSON: each line tagged "unit" with it (a report's part of one unit)
};

// Writes to out, flushing after each item; map gives the fields their meaning and must outlive
// the report. Text: a screenful per record, the mapped fields, the alarms set and what changed
// since the record before (view.table: and the element table); brief: a line per record
// within 120 columns; JSON: one object per line, the plug-in's lines among them.
std::unique_ptr<EventSink> make_sink(std::FILE* out, const FieldMap& map, const SinkView& view);
std::unique_ptr<EventSink> make_text_sink(std::FILE* out, const FieldMap& map,
                                         const SinkView& view);
std::unique_ptr<EventSink> make_json_sink(std::FILE* out, const FieldMap& map,
                                          const SinkView& view);
// The JSON form kept in memory: each line appended to events, which must outlive the sink.
std::unique_ptr<EventSink> make_memory_sink(std::vector<Json::Value>& events, const FieldMap& map);

// Shared by the JSON forms: one "alarm" line; one field of a "record" line (the stamp's value is
// its text; a field with a meaning carries its name, unit and scaled value as well).
Json::Value alarm_json(long round, const AlarmReport& report);
struct RecordField;
Json::Value field_json(const RecordField& field, const FieldMap& map);

// Shared by the text reports.
// "published but not stored: ..." and the like for a record; empty when there is nothing to say.
std::string stored_text(const PublishedRecord& record);
// "5 rounds: 4 published, 1 lost (no reply 1); controls: 1 done, 0 not done".
std::string summary_text(const RunSummary& summary);
// "refused by the unit with RTN 0x05 (command format error)", "no answer": a control's outcome.
std::string control_outcome_text(const ControlOutcome& control);
// What a control whose answer never came is: "unknown: the unit may have taken it; poll to see".
extern const char kControlUnknownText[];
// "no answer; the unit now reports temperature setpoint 26.0 °C, as asked".
std::string control_check_text(const ControlCheck& check, const FieldMap& map);
// "port lost 2 times, 7.3 s in all; ..."; empty when the line has nothing to tell.
std::string line_summary_text(const LineSummary& line);
// The text of scan's and probe's findings and of the listings, whole lines.
std::string scan_answer_text(const ScanAnswer& answer);
std::string scan_end_text(const ScanEnd& end);
std::string probe_result_text(const ProbeResult& result);
std::string probe_verdict_text(const ProbeVerdict& verdict);
std::string serial_port_text(const SerialPort& port);
std::string signal_table_text(const SignalTable& table);
std::string signal_entry_text(const SignalEntry& entry);
std::string settings_text(const SettingsReading& reading);

}  // namespace bench
