// A history as a table that a spreadsheet opens: a header row, then one row per record.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "tools/kar_bench/files/history_clock.h"

#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/files/history_file.h"

namespace bench {

enum class CsvColumns {
  kEvery,   // every field; a mapped one headed by its name and unit, holding its scaled value
  kMapped,  // the stamp and the mapped fields only, for plotting, and last the "clock" column:
            // what is odd about the record's stamp ("back", "gap", "impossible"), or blank
};

// Called with the record's number and what is odd about its stamp, at that record.
using ClockNotes = std::function<void(long record, const ClockNote& note)>;

// Writes the records of the history, a row at a time; the last column lists the keys of the
// alarms set, by the plug-in's table. Stops at a stop request (SIGINT, SIGTERM; see
// tools/common/stop_signal.h) and returns false; false too when out could not take them all.
bool write_history_csv(std::FILE* out, HistoryReader& history, const FieldMap& map,
                       CsvColumns columns, const ClockNotes& notes = nullptr);

}  // namespace bench
