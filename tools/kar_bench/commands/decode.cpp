// The decode command: the records of a history file as the run shows them, or as a table, a
// record at a time.
#include <cstdio>
#include <ctime>

#include "tools/kar_bench/views/alarm_glosses.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/event_sink.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/files/history_clock.h"
#include "tools/kar_bench/files/history_csv.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/views/record_fields.h"
#include "tools/common/stop_signal.h"

namespace bench {

ExitStatus decode_history(const Options& options) {
  const FieldMap fields = FieldMap::load(options.fields_file);
  const std::string& path = options.decode_file;
  HistoryReader history(path, options.raw);
  if (options.csv) {
    // The clock's notes go to standard error, so that the table stays a table.
    write_history_csv(stdout, history, fields, CsvColumns::kEvery,
                      [&](long index, const ClockNote& note) {
                        std::fprintf(stderr, "kar-bench: history %s: record %ld: %s\n",
                                     path.c_str(), index, note.text.c_str());
                      });
  } else {
    std::unique_ptr<EventSink> report = make_sink(stdout, fields, sink_view(options));
    HistoryClock clock(std::time(nullptr));
    if (history.has_header())
      report->note("history " + path + ": device id " + std::to_string(history.header().device_id) +
                   ", port " + history.header().port + ", address " +
                   std::to_string(history.header().address));
    long index = 0;
    for (Record record; history.next(record);) {
      if (tools::stop_requested()) {  // a report's part: it tells of the records so far
        report->note("stopped after " + std::to_string(index) + " of " +
                     std::to_string(history.records()) + " records");
        return ExitStatus::kInterrupted;
      }
      PublishedRecord shown{"history", ++index, record, alarms_set_in(record.data()),
                            Stored::kNoHistory, {}, {}, {}, 0, {}};
      const ClockNote note = clock.take(stamp_seconds(record.data() + kStampOffset));
      if (note.finding != ClockFinding::kNone) {
        shown.clock = clock_finding_name(note.finding);
        shown.clock_s = note.seconds;
        shown.clock_note = note.text;
      }
      report->record(shown);
      // --json carries it in the record's line
      if (note.finding != ClockFinding::kNone && !options.json)
        report->note("record " + std::to_string(index) + ": " + note.text);
    }
    if (history.torn_bytes() != 0)
      report->note("history " + path + ": " + std::to_string(history.torn_bytes()) +
                   " bytes at its end are not a whole record");
    report->note(std::to_string(history.records()) + " record" +
                 (history.records() == 1 ? "" : "s"));
  }
  if (options.csv && history.torn_bytes() != 0)  // stdout holds the table only
    std::fprintf(stderr, "kar-bench: history %s: %zu bytes at its end are not a whole record\n",
                 path.c_str(), history.torn_bytes());
  return ExitStatus::kOk;
}

}  // namespace bench
