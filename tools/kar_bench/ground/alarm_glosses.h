// English glosses of the unit's alarm texts, for readers who do not read Chinese. The tools
// show them beside the texts; what the plug-in hands the host is its own texts, unchanged.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/alarm_report.h"

namespace bench {

// The gloss of the alarm with this signal key; empty for a key the table does not hold.
std::string alarm_gloss(const std::string& key);
// The alarm's key, its text and its gloss: "KAR_0 高压1报警 (high pressure, circuit 1)".
std::string alarm_line(const AlarmReport& alarm);

// The alarms of the plug-in's rule table whose bits are set in the record's 95 bytes, in table
// order, as the plug-in reports them for this record (seq: the position in the table).
std::vector<AlarmReport> alarms_set_in(const unsigned char* record);

}  // namespace bench
