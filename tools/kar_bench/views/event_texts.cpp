// The pieces of text that the text and the brief report share.
#include <cstdio>
#include <optional>

#include "device/kar_codes.h"

#include "tools/common/hex_text.h"
#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/ground/control_words.h"
#include "tools/kar_bench/ground/control_check.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/ground/field_meaning.h"
#include "tools/kar_bench/views/rtn_names.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

std::unique_ptr<EventSink> make_sink(std::FILE* out, const FieldMap& map, const SinkView& view) {
  if (view.kind == SinkView::kJson) return make_json_sink(out, map, view);
  return make_text_sink(out, map, view);
}

std::string stored_text(const PublishedRecord& record) {
  switch (record.stored) {
    case Stored::kNoHistory:
    case Stored::kStored: return {};
    case Stored::kNotStored:
      return "published but NOT stored in the history: " + record.store_error;
    case Stored::kReloaded:
      return "reloaded from the history with its stored stamp; republished with stamp " +
             record.published_stamp + ", not stored again";
  }
  return {};
}

std::string summary_text(const RunSummary& summary) {
  std::string text = "summary: " + std::to_string(summary.rounds) + " round" +
                     (summary.rounds == 1 ? "" : "s") + ", " + std::to_string(summary.published) +
                     " published";
  long lost = 0;
  std::string causes;
  for (const auto& cause : summary.lost) {
    lost += cause.second;
    causes += (causes.empty() ? "" : ", ") + cause.first + " " + std::to_string(cause.second);
  }
  text += ", " + std::to_string(lost) + " lost" + (causes.empty() ? "" : " (" + causes + ")");
  if (summary.interrupted > 0) text += ", " + std::to_string(summary.interrupted) + " interrupted";
  if (summary.records_not_stored > 0)
    text += ", " + std::to_string(summary.records_not_stored) + " not stored";
  text += "; controls: " + std::to_string(summary.controls_done) + " carried out, " +
          std::to_string(summary.controls_not_done) + " not carried out";
  if (summary.controls_not_seen > 0)
    text += ", " + std::to_string(summary.controls_not_seen) + " acknowledged but not seen";
  if (summary.controls_unknown > 0)
    text += ", " + std::to_string(summary.controls_unknown) + " unknown";
  if (summary.latency.replies() > 0) text += "; " + latency_text(summary.latency);
  if (summary.stopped) text += "; stopped by a signal";
  return text;
}

const char kControlUnknownText[] = "unknown: the unit may have taken it; poll to see";

std::string control_outcome_text(const ControlOutcome& control) {
  if (control.unknown) return kControlUnknownText;
  if (control.stopped && control.outcome == kOutcomeNone)
    return "stopped before the request went out";
  if (control.port_failed && control.outcome == kOutcomeNone)
    return "the port failed before the request went out";
  std::string text = outcome_text(control.outcome);
  if (control.outcome == kOutcomeDone)
    text = control.looked_at ? "acknowledged; the unit's next record tells whether it took it"
                             : "acknowledged, not checked";
  return control.rtn < 0 ? text : text + " with RTN " + rtn_text(control.rtn);
}

namespace {

// A field's value as the map shows it, else its raw value: "26.0 °C", "sys_param[4] 3".
std::string value_text(const RecordField& field, const FieldMap& map, bool named) {
  const FieldMeaning* meaning = map.find(field.name);
  if (meaning == nullptr) return (named ? field.name + " " : "") + std::to_string(field.value);
  return (named ? meaning->name + " " : "") + scaled_text(field, *meaning);
}

}  // namespace

std::string control_check_text(const ControlCheck& check, const FieldMap& map) {
  const bool acknowledged = check.outcome == kOutcomeDone || check.unknown;
  std::optional<RecordField> field = checked_field(check);
  if (!field && check.unknown) return kControlUnknownText;
  if (!field)
    return acknowledged ? "acknowledged, not checked: no record of the unit followed"
                        : outcome_text(check.outcome) +
                              "; no record of the unit followed, so whether it took the change "
                              "is unknown";
  const std::string now = value_text(*field, map, true);
  const bool took = field->value == check.asked;
  field->value = check.asked;
  const std::string outcome = !acknowledged  ? outcome_text(check.outcome) + ";"
                              : took         ? "done;"
                              : check.unknown ? "not carried out:"
                                             : "acknowledged but not seen:";
  return outcome + " the unit now reports " + now +
         (took ? ", as asked" : ", not the " + value_text(*field, map, false) + " asked");
}

std::string line_summary_text(const LineSummary& line) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (line.outages > 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(line.outage_ms) / 1000);
    add("port lost " + std::to_string(line.outages) + (line.outages == 1 ? " time, " : " times, ") +
        seconds + " s in all");
  }
  if (line.stopped_in_outage) add("stopped while the port was lost");
  if (!line.silent.empty()) {
    std::string addresses;
    for (const int address : line.silent)
      addresses += (addresses.empty() ? "" : ", ") + std::to_string(address);
    add("no record from address " + addresses);
  }
  return text.empty() ? text : "line " + line.port + ": " + text;
}

std::string scan_answer_text(const ScanAnswer& answer) {
  char address[16];
  std::snprintf(address, sizeof address, "address %3u  ", answer.address);
  if (answer.late) return address + answer.heard + "\n";
  if (!answer.good && answer.silent) return address + answer.heard + "\n";
  if (!answer.good) return address + ("answered with " + answer.heard) + "\n";
  return address + ("VER " + tools::hex_byte(answer.ver)) + "  RTN " + rtn_text(answer.rtn) +
         "  answered in " + std::to_string(answer.latency_ms) + " ms (began after " +
         std::to_string(answer.first_ms) + " ms)\n";
}

// "; median 95 ms, worst 110 ms" after a summary, when a reply came.
std::string latency_tail(const ReplyLatency& latency) {
  return latency.replies() > 0 ? "; " + latency_text(latency) : "";
}

std::string scan_end_text(const ScanEnd& end) {
  if (end.port_failed)
    return "the port failed at address " + std::to_string(end.stopped_at) + ": tried " +
           std::to_string(end.tried) + " of " + std::to_string(end.total) + " addresses, " +
           std::to_string(end.answered) + " answered" + latency_tail(end.latency) + "\n";
  return (end.interrupted ? "interrupted: " : "") + std::to_string(end.answered) + " of " +
         std::to_string(end.tried) + " addresses answered" +
         (end.interrupted ? " (" + std::to_string(end.total) + " to try)" : "") +
         latency_tail(end.latency) +
         (end.late == 0 ? ""
                        : "; " + std::to_string(end.late) +
                              " answered late (the latest began after " +
                              std::to_string(end.latest_first_ms) + " ms): --scan-timeout " +
                              std::to_string(end.suggested_ms) + " would find " +
                              (end.late == 1 ? "it" : "them")) +
         "\n";
}

std::string probe_result_text(const ProbeResult& result) {
  const std::string request = tools::hex_byte(result.cid2);
  if (result.control_code != 0)
    return "control code " + std::to_string(result.control_code) + " (CID2 " + request +
           ", the unit's own setpoint)  " + result.verdict + "\n";
  if (!result.replied) return "CID2 " + request + "  " + result.verdict + "\n";
  return "CID2 " + request + "  RTN " + tools::hex_byte(result.rtn) + "  INFO " +
         std::to_string(result.info_bytes) + " bytes  " +
         (result.taken ? "taken" : "not taken") + "  " + std::to_string(result.latency_ms) +
         " ms" + (result.echo ? "  echo" : "") + "  " + result.verdict + "\n";
}

std::string probe_verdict_text(const ProbeVerdict& verdict) {
  return verdict.text + latency_tail(verdict.latency) + "\n" +
         (verdict.unit ? "the unit says: " + unit_state_text(*verdict.unit) + "\n" : "");
}

std::string serial_port_text(const SerialPort& port) {
  std::string text = port.device + "\n";
  for (const std::string& name : port.names) text += "  " + name + "\n";
  return text;
}

std::string signal_table_text(const SignalTable& table) {
  const std::string mode =
      table.mode < 0 ? "any reporting mode"
                     : "reporting mode " + std::to_string(table.mode) +
                           (table.mode == 1 ? " (b_mode 1, the default)" : " (b_mode 2)");
  return "code " + std::to_string(table.code) + " (" +
         (table.code == kar::kCodeSetpointById ? "signal ID VALUE" : "signal ID") + "), " + mode +
         ":\n";
}

// text and blanks after it to width bytes, as printf's %-Ns pads.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string signal_entry_text(const SignalEntry& entry) {
  return "  " + padded(entry.signal_id, 14) + " " + padded(entry.does, 22) + " " + entry.value +
         "\n";
}

std::string settings_text(const SettingsReading& reading) {
  std::string text = "settings " + reading.file + ", as " + reading.plugin + " reads them:\n";
  const bool threshold = reading.b_mode == reading.threshold_mode;
  text += "  reporting mode (appSetting.b_mode): " + std::to_string(reading.b_mode) +
          (threshold ? ", the mode that reads thresholdSetting" : "") + "\n";
  if (reading.init_result != 0)
    text += "  InitSetting returned " + std::to_string(reading.init_result) + "\n";
  if (reading.threshold_ignored)
    text += "  thresholdSetting is not read: only mode " + std::to_string(reading.threshold_mode) +
            " reads it\n";
  if (reading.signals.empty()) return text + "  signals: none read\n";
  text += "  signals read (alarm ids: NMAlarmID;ID;SignalNumber;):\n";
  for (const SettingsSignal& signal : reading.signals) {
    text += "    " + padded(signal.key, 16) + " alarm ids " + padded(signal.alarm_ids, 22) +
            " name " + (signal.named ? "\"" + signal.name + "\"" : "(none)") +
            (signal.alarm_key ? "" : "  -- not a key of the plug-in's alarms") + "\n";
  }
  return text;
}

}  // namespace bench
