// The pieces of text that the text and the brief report share.
#include <cstdio>
#include <optional>

#include "tools/bench_runner/alarm_glosses.h"
#include "tools/bench_runner/control_command.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/lost_round.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/report.h"

namespace bench {

std::unique_ptr<Report> make_report(std::FILE* out, const FieldMap& map, const ReportView& view) {
  // Every kind other than kJson gets the text report, so a newly added kind lands there too unless
  // it is handled here.
  if (view.kind == ReportView::kJson) return make_json_report(out, map, view);
  return make_text_report(out, map, view);
}

std::string alarm_line(const AlarmReport& alarm) {
  const std::string gloss = alarm_gloss(alarm.key);
  return alarm.key + " " + alarm.alarm_text + (gloss.empty() ? "" : " (" + gloss + ")");
}

// An empty result means there is nothing to tell, which holds both when no history is kept and
// when the record was stored normally.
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

// Builds one line; the counts that follow the lost rounds and the controls appear only when above
// zero. With 10 rounds, 8 published and one cause "timeout" counted 2, it begins "summary: 10
// rounds, 8 published, 2 lost (timeout 2)".
std::string summary_text(const RunSummary& summary) {
  std::string text = "summary: " + std::to_string(summary.rounds) + " round" +
                     (summary.rounds == 1 ? "" : "s") + ", " + std::to_string(summary.published) +
                     " published";
  // The total is summed from the causes, so it always agrees with the list in parentheses.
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
  // Latency is left out when no reply was measured.
  if (summary.latency.replies() > 0) text += "; " + latency_text(summary.latency);
  if (summary.stopped) text += "; stopped by a signal";
  return text;
}

std::string control_outcome_text(const ControlReport& control) {
  // A stop counts only while there is no outcome; once the unit has answered, its answer is told
  // even if a stop came too.
  if (control.stopped && control.outcome == kOutcomeNone)
    return "stopped before the unit answered";
  std::string text = outcome_text(control.outcome);
  if (control.outcome == kOutcomeDone)
    text = control.looked_at ? "acknowledged; the unit's next record tells whether it took it"
                             : "acknowledged, not checked";
  // A negative rtn means there is none to show.
  return control.rtn < 0 ? text : text + " with RTN " + rtn_text(control.rtn);
}

namespace {

// A field's value as the map shows it, else its raw value: "26.0 °C", "sys_param[4] 3".
std::string value_text(const RecordField& field, const FieldMap& map, bool named) {
  const FieldMeaning* meaning = map.find(field.name);
  // A field the map does not know still shows, with its raw name and unscaled number.
  if (meaning == nullptr) return (named ? field.name + " " : "") + std::to_string(field.value);
  return (named ? meaning->name + " " : "") + scaled_text(field, *meaning);
}

}  // namespace

namespace {

// The element the check looks at in its record; nullopt when no record came.
std::optional<RecordField> checked_field(const ControlCheck& check) {
  // record_fields gets only a bare pointer, so the size must be checked here; an empty record,
  // meaning none came, fails the same test.
  if (check.record.size() != kRecordSize) return std::nullopt;
  // The match is returned as a copy, which the caller may change without touching the record.
  for (const RecordField& field : record_fields(check.record.data()))
    if (field.name == check.element) return field;
  return std::nullopt;
}

}  // namespace

// The short form of control_check_text. An outcome other than done is the verdict by itself,
// whatever the record shows; the record only decides between "done" and "not seen" after an
// acknowledgement.
std::string control_check_verdict(const ControlCheck& check) {
  if (check.outcome != kOutcomeDone) return outcome_text(check.outcome);
  const std::optional<RecordField> field = checked_field(check);
  if (!field) return "not checked";
  return field->value == check.asked ? "done" : "not seen";
}

// Unlike the verdict, this compares the record even when the unit did not acknowledge, since the
// change may have been taken all the same. The outcome then comes first, followed by what the unit
// reports.
std::string control_check_text(const ControlCheck& check, const FieldMap& map) {
  const bool acknowledged = check.outcome == kOutcomeDone;
  std::optional<RecordField> field = checked_field(check);
  if (!field)
    return acknowledged ? "acknowledged, not checked: no record of the unit followed"
                        : outcome_text(check.outcome) +
                              "; no record of the unit followed, so whether it took the change "
                              "is unknown";
  // The text and the comparison must both be made before the reported value is overwritten below.
  const std::string now = value_text(*field, map, true);
  const bool took = field->value == check.asked;
  // Reuses the field to hold the asked value, so that it is scaled just like the reported one. For
  // an unmapped sys_param[4] at 3 when 5 was asked: "acknowledged but not seen: the unit now
  // reports sys_param[4] 3, not the 5 asked".
  field->value = check.asked;
  const std::string outcome = !acknowledged ? outcome_text(check.outcome) + ";"
                              : took        ? "done;"
                                            : "acknowledged but not seen:";
  return outcome + " the unit now reports " + now +
         (took ? ", as asked" : ", not the " + value_text(*field, map, false) + " asked");
}

std::string line_summary_text(const LineSummary& line) {
  std::string text;
  // Puts "; " only between parts, so any of them can be missing.
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (line.outages > 0) {
    char seconds[32];
    // Milliseconds become seconds with one decimal: 2500 gives "2.5".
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
  // A line with nothing to report gives an empty string, without even the port's name.
  return text.empty() ? text : "line " + line.port + ": " + text;
}

}  // namespace bench
