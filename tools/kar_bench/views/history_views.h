// decode's views of a history (text, --table, --brief, --json, --csv), as the event sinks show
// a record of a run, formatted a record at a time into a buffer from the layout resolved once
// for the history: no record is taken apart into named fields, no text looked up per record.
#pragma once

#include <memory>
#include <string>

#include "tools/kar_bench/ground/field_meaning.h"
#include "tools/kar_bench/ground/history_clock.h"

namespace bench {

enum class HistoryView { kText, kTable, kBrief, kJson, kCsv };

class RecordFormat {
 public:
  virtual ~RecordFormat() = default;
  // What comes before the records: the CSV's header row; nothing for the others.
  virtual void head(std::string& out) { (void)out; }
  // Appends the record numbered index (from 1) of the history.
  virtual void record(std::string& out, long index, const unsigned char* bytes) = 0;
  // What is odd about the stamp of the record whose text begins at out[at], where the view
  // carries it in the record (--json: "clock", "clock_note", "clock_s"); the others tell it
  // apart, as a note.
  virtual void clock(std::string& out, std::size_t at, const ClockNote& note) {
    (void)out, (void)at, (void)note;
  }
};

// map must outlive the format.
std::unique_ptr<RecordFormat> make_record_format(const FieldMap& map, HistoryView view);

}  // namespace bench
