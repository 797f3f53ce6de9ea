// The reports for people: a table per record, one line per field with the field map's meaning;
// or, brief, one line per record with the mapped values and the alarms that are set.
#include "tools/bench_runner/control_command.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/report.h"
#include "tools/common/hex_text.h"

namespace bench {

namespace {

class TextReport : public Report {
 public:
  TextReport(std::FILE* out, const FieldMap& map, bool brief)
      : out_(out), map_(map), brief_(brief) {}

  void record(const PublishedRecord& record) override {
    if (brief_) {
      record_line(record);
      return;
    }
    const auto fields = record_fields(record.bytes.data());
    std::fprintf(out_, "%s%s record %d, %zu bytes, stamp %s\n", tag().c_str(),
                 heading(record).c_str(),
                 kRecordType, record.bytes.size(), fields.back().stamp.c_str());
    const std::string stored = stored_text(record);
    if (!stored.empty()) std::fprintf(out_, "  %s\n", stored.c_str());
    std::fprintf(out_, "  offset  field             type    bytes           value   meaning\n");
    for (const RecordField& field : fields) {
      const std::string bytes =
          tools::hex_text(record.bytes.data() + field.offset, field.size, tools::HexCase::kLower);
      const std::string value =
          field.type == FieldType::kStamp ? field.stamp : std::to_string(field.value);
      const FieldMeaning* meaning = map_.find(field.name);
      const std::string meant =
          meaning == nullptr ? "" : "  " + meaning->name + " " + scaled_text(field, *meaning);
      std::fprintf(out_, "  %6zu  %-16s  %-6s  %-14s  %-6s%s\n", field.offset,
                   field.name.c_str(), type_name(field.type), bytes.c_str(), value.c_str(),
                   meant.c_str());
    }
    alarms(record.alarms);
    std::fflush(out_);
  }

  void alarm_change(long round, const AlarmReport& alarm, bool raised) override {
    std::fprintf(out_, "%sround %ld  alarm %s: %s\n", tag().c_str(), round,
                 raised ? "raised" : "cleared",
                 alarm_line(alarm).c_str());
    std::fflush(out_);
  }

  void lost(const LostRound& lost) override {
    std::fprintf(out_, "%sround %ld  lost: %s\n", tag().c_str(), lost.round, lost.reason.c_str());
    std::fflush(out_);
  }

  void control(const ControlReport& control) override {
    const std::string sends = control.sends.empty() ? "" : ", " + control.sends;
    if (!control.accepted)
      std::fprintf(out_,
                   "%scontrol '%s' (code %d%s): not accepted by the plug-in (returned %d)%s\n",
                   tag().c_str(), control.request.c_str(), control.code, sends.c_str(),
                   control.result,
                   control.why.empty() ? "" : (": " + control.why).c_str());
    else
      std::fprintf(out_, "%scontrol '%s' (code %d%s): outcome %d, %s\n", tag().c_str(),
                   control.request.c_str(), control.code, sends.c_str(), control.outcome,
                   outcome_text(control.outcome).c_str());
    std::fflush(out_);
  }

  void note(const std::string& text) override {
    std::fprintf(out_, "%s%s\n", tag().c_str(), text.c_str());
    std::fflush(out_);
  }

  void summary(const RunSummary& summary) override { note(summary_text(summary)); }

 private:
  // "address 2  " before each item of a unit on a bus.
  std::string tag() const {
    return address_ < 0 ? std::string() : "address " + std::to_string(address_) + "  ";
  }

  static std::string heading(const PublishedRecord& record) {
    if (record.source == "poll") return "round " + std::to_string(record.round) + ":";
    if (record.round > 0) return record.source + " record " + std::to_string(record.round) + ":";
    return record.source + ":";
  }

  // --brief: the heading, the stamp, the mapped values, the keys of the alarms set.
  void record_line(const PublishedRecord& record) {
    std::string line =
        tag() + heading(record) + "  " + stamp_text(record.bytes.data() + kStampOffset);
    for (const RecordField& field : record_fields(record.bytes.data())) {
      const FieldMeaning* meaning = map_.find(field.name);
      if (meaning != nullptr) line += "  " + meaning->name + " " + scaled_text(field, *meaning);
    }
    std::string set;
    for (const AlarmReport& alarm : record.alarms)
      if (alarm.value) set += (set.empty() ? "" : ", ") + alarm.key;
    line += "  alarms: " + (set.empty() ? std::string("none") : set);
    const std::string stored = stored_text(record);
    if (!stored.empty()) line += "  [" + stored + "]";
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }

  void alarms(const std::vector<AlarmReport>& reports) {
    if (reports.empty()) return;
    std::size_t set = 0;
    for (const AlarmReport& report : reports) set += report.value ? 1 : 0;
    std::fprintf(out_, "  alarms set: %zu of %zu reported\n", set, reports.size());
    for (const AlarmReport& report : reports) {
      if (!report.value) continue;
      std::fprintf(out_, "    level %d  %s  %s  %s\n", report.level, report.alarm_id.c_str(),
                   report.alarm_type.c_str(), alarm_line(report).c_str());
    }
  }

  std::FILE* out_;
  const FieldMap& map_;
  bool brief_;
};

}  // namespace

std::unique_ptr<Report> make_text_report(std::FILE* out, const FieldMap& map) {
  return std::make_unique<TextReport>(out, map, false);
}

std::unique_ptr<Report> make_brief_report(std::FILE* out, const FieldMap& map) {
  return std::make_unique<TextReport>(out, map, true);
}

}  // namespace bench
