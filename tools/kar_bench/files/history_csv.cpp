#include "tools/kar_bench/files/history_csv.h"

#include <ctime>
#include <string>

#include "tools/kar_bench/views/alarm_glosses.h"
#include "tools/kar_bench/views/record_fields.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

// A CSV cell: quoted when it holds a separator, a quote or a line end.
std::string cell(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The stamp comes first, after the record's number, where a spreadsheet user looks for it.
bool wanted(const RecordField& field, const FieldMap& map, CsvColumns columns) {
  if (field.type == FieldType::kStamp) return false;
  return columns == CsvColumns::kEvery || map.find(field.name) != nullptr;
}

}  // namespace

bool write_history_csv(std::FILE* out, HistoryReader& history, const FieldMap& map,
                       CsvColumns columns, const ClockNotes& notes) {
  static const unsigned char kZero[kRecordSize] = {};
  std::string header = "record,stamp";
  for (const RecordField& field : record_fields(kZero)) {
    if (!wanted(field, map, columns)) continue;
    const FieldMeaning* meaning = map.find(field.name);
    std::string name = meaning != nullptr ? meaning->name : field.name;
    if (meaning != nullptr && !meaning->unit.empty()) name += " (" + meaning->unit + ")";
    header += "," + cell(name);
  }
  const bool clock_column = columns == CsvColumns::kMapped;
  std::fprintf(out, "%s,alarms set%s\n", header.c_str(), clock_column ? ",clock" : "");
  HistoryClock clock(std::time(nullptr));
  long index = 0;
  for (Record record; history.next(record);) {
    if (tools::stop_requested()) return false;
    std::string line = std::to_string(++index) + "," + stamp_text(record.data() + kStampOffset);
    for (const RecordField& field : record_fields(record.data())) {
      if (!wanted(field, map, columns)) continue;
      std::string value = std::to_string(field.value);
      if (const FieldMeaning* meaning = map.find(field.name)) {
        FieldMeaning bare = *meaning;
        bare.unit.clear();  // the unit is in the header
        value = scaled_text(field, bare);
      }
      line += "," + cell(value);
    }
    std::string alarms;
    for (const AlarmReport& alarm : alarms_set_in(record.data()))
      alarms += (alarms.empty() ? "" : " ") + alarm.key;
    const ClockNote note = clock.take(stamp_seconds(record.data() + kStampOffset));
    if (note.finding != ClockFinding::kNone && notes) notes(index, note);
    line += "," + cell(alarms);
    if (clock_column) line += std::string(",") + clock_finding_name(note.finding);
    if (std::fprintf(out, "%s\n", line.c_str()) < 0) return false;
  }
  return std::fflush(out) == 0;
}

}  // namespace bench
