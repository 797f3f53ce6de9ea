// The report for people: a table per record, one line per field.
#include <cinttypes>

#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/report.h"
#include "tools/common/hex_text.h"

namespace {

class TextReport : public Report {
 public:
  explicit TextReport(std::FILE* out) : out_(out) {}

  void record(const PublishedRecord& record) override {
    const auto fields = record_fields(record.bytes.data());
    std::fprintf(out_, "%s record %d, %zu bytes, stamp %s\n", heading(record).c_str(),
                 kRecordType, record.bytes.size(), fields.back().stamp.c_str());
    std::fprintf(out_, "  offset  field             type    bytes           value\n");
    for (const RecordField& field : fields) {
      const std::string bytes = tools::hex_text(record.bytes.data() + field.offset, field.size, tools::HexCase::kLower);
      if (field.type == FieldType::kStamp)
        std::fprintf(out_, "  %6zu  %-16s  %-6s  %-14s  %s\n", field.offset, field.name.c_str(),
                     type_name(field.type), bytes.c_str(), field.stamp.c_str());
      else
        std::fprintf(out_, "  %6zu  %-16s  %-6s  %-14s  %ld\n", field.offset, field.name.c_str(),
                     type_name(field.type), bytes.c_str(), field.value);
    }
    alarms(record.alarms);
    std::fflush(out_);
  }

  void lost(long round, const std::string& reason) override {
    std::fprintf(out_, "round %ld lost: %s\n", round, reason.c_str());
    std::fflush(out_);
  }

  void control(const ControlReport& control) override {
    if (!control.accepted)
      std::fprintf(out_, "control '%s' (code %d): not accepted by the plug-in (returned %d)\n",
                   control.request.c_str(), control.code, control.result);
    else
      std::fprintf(out_, "control '%s' (code %d): outcome %d, %s\n", control.request.c_str(),
                   control.code, control.outcome, outcome_text(control.outcome).c_str());
    std::fflush(out_);
  }

  void note(const std::string& text) override {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }

 private:
  static std::string heading(const PublishedRecord& record) {
    if (record.source == "poll") return "round " + std::to_string(record.round) + ":";
    if (record.round > 0) return record.source + " record " + std::to_string(record.round) + ":";
    return record.source + ":";
  }

  void alarms(const std::vector<AlarmReport>& reports) {
    if (reports.empty()) return;
    std::size_t set = 0;
    for (const AlarmReport& report : reports) set += report.value ? 1 : 0;
    std::fprintf(out_, "  alarms set: %zu of %zu reported\n", set, reports.size());
    for (const AlarmReport& report : reports) {
      if (!report.value) continue;
      std::fprintf(out_, "    level %d  %-14s %s  %s: %s\n", report.level, report.key.c_str(),
                   report.alarm_id.c_str(), report.alarm_type.c_str(), report.alarm_text.c_str());
    }
  }

  std::FILE* out_;
};

}  // namespace

std::unique_ptr<Report> make_text_report(std::FILE* out) {
  return std::make_unique<TextReport>(out);
}
