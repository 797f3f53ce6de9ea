// The decode command: the records of a history file as the run shows them, or as a table, a
// record at a time. Each record is formatted into a buffer by the views resolved once for the
// history (views/history_views.h), which goes out in large writes; the notes around the records
// go through the event sink, as a run's do. A report's part gathers what the page shows
// (views/unit_gathering.h) and hands the renderer that, in one "gathered" event.
#include <cstdio>
#include <ctime>
#include <optional>

#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/ground/history_clock.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/views/history_views.h"
#include "tools/kar_bench/views/record_layout.h"
#include "tools/kar_bench/views/unit_gathering.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr std::size_t kWriteBytes = 1 << 16;  // the buffer goes out when it holds this much

HistoryView history_view(const Options& options) {
  if (options.csv) return HistoryView::kCsv;
  if (options.json) return HistoryView::kJson;
  if (options.brief) return HistoryView::kBrief;
  return options.table ? HistoryView::kTable : HistoryView::kText;
}

bool put(std::string& buffer) {
  const bool written = std::fwrite(buffer.data(), 1, buffer.size(), stdout) == buffer.size();
  buffer.clear();
  return written && std::fflush(stdout) == 0;
}

// A report's part: each record's mapped values as shown and its alarms, to the gathering.
class PartGathering {
 public:
  explicit PartGathering(const FieldMap& map) : layout_(map) {
    for (const LaidField& field : layout_.fields())
      if (field.meaning != nullptr) mapped_.push_back(&field);
    values_.resize(mapped_.size());
    for (std::size_t i = 0; i < mapped_.size(); ++i) {
      values_[i].label = mapped_[i]->meaning->name;
      values_[i].unit = mapped_[i]->meaning->unit;
    }
  }

  void record(long index, const unsigned char* bytes, const ClockNote& clock) {
    for (std::size_t i = 0; i < mapped_.size(); ++i) {
      const LaidField& field = *mapped_[i];
      const long meant = RecordLayout::meant(bytes, field);
      ShownValue& value = values_[i];
      value.value = RecordLayout::scaled(meant, field);
      value.shown.clear();
      RecordLayout::append_shown(value.shown, meant, field);
      if (!value.unit.empty()) value.shown += " " + value.unit;
    }
    stamp_.clear();
    append_stamp(stamp_, bytes + kStampOffset);
    // a stored record carries its alarm bits: its alarms are known
    gathering_.record(index, stamp_, RecordLayout::declared(bytes, layout_.fields()[0]), values_,
                      true, clock);
    for (const AlarmReport& alarm : alarms_set_in(bytes))
      gathering_.alarm(index, alarm, alarm_gloss(alarm.key));
  }

  // The "gathered" event of the unit.
  void write(int unit) {
    std::printf("%s\n", gathering_.gathered_line(unit).c_str());
    std::fflush(stdout);
  }

 private:
  RecordLayout layout_;
  std::vector<const LaidField*> mapped_;
  std::vector<ShownValue> values_;
  std::string stamp_;
  UnitGathering gathering_;
};

}  // namespace

ExitStatus decode_history(const Options& options) {
  const FieldMap fields = load_field_map(options.fields_file);
  const std::string& path = options.decode_file;
  HistoryReader history(path, options.raw);
  const std::unique_ptr<EventSink> report = make_sink(stdout, fields, sink_view(options));
  if (!options.csv && history.has_header())
    report->note("history " + path + ": device id " + std::to_string(history.header().device_id) +
                 ", port " + history.header().port + ", address " +
                 std::to_string(history.header().address));
  const std::unique_ptr<RecordFormat> format = make_record_format(fields, history_view(options));
  std::optional<PartGathering> gathering;
  if (options.report_part) gathering.emplace(fields);
  std::string buffer;
  buffer.reserve(2 * kWriteBytes);
  format->head(buffer);
  HistoryClock clock(std::time(nullptr));
  long index = 0;
  for (Record record; history.next(record);) {
    if (tools::stop_requested()) {  // a report's part: it tells of the records so far
      put(buffer);
      if (gathering) gathering->write(options.report_unit);
      if (!options.csv)
        report->note("stopped after " + std::to_string(index) + " of " +
                     std::to_string(history.records()) + " records");
      return ExitStatus::kInterrupted;
    }
    const ClockNote note = clock.take(stamp_seconds(record.data() + kStampOffset));
    if (gathering) {
      gathering->record(++index, record.data(), note);
      continue;
    }
    const std::size_t line_at = buffer.size();
    format->record(buffer, ++index, record.data());
    if (note.finding != ClockFinding::kNone) {  // rare: told at the record, in its own way
      if (options.csv) {  // on standard error, so that the table stays a table
        std::fprintf(stderr, "kar-bench: history %s: record %ld: %s\n", path.c_str(), index,
                     note.text.c_str());
      } else if (options.json) {  // in the record's line
        format->clock(buffer, line_at, note);
      } else {
        if (!put(buffer)) break;
        report->note("record " + std::to_string(index) + ": " + note.text);
      }
    }
    if (buffer.size() >= kWriteBytes && !put(buffer)) break;  // stdout closed: no one reads
  }
  put(buffer);
  if (gathering) gathering->write(options.report_unit);
  if (options.csv) {
    if (history.torn_bytes() != 0)  // stdout holds the table only
      std::fprintf(stderr, "kar-bench: history %s: %zu bytes at its end are not a whole record\n",
                   path.c_str(), history.torn_bytes());
    return ExitStatus::kOk;
  }
  if (history.torn_bytes() != 0)
    report->note("history " + path + ": " + std::to_string(history.torn_bytes()) +
                 " bytes at its end are not a whole record");
  report->note(std::to_string(history.records()) + " record" +
               (history.records() == 1 ? "" : "s"));
  return ExitStatus::kOk;
}

}  // namespace bench
