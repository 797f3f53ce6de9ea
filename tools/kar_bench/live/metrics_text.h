// A snapshot in the Prometheus text exposition format (version 0.0.4), valid by construction:
// each family once, with its HELP and TYPE, the names from metric_fields(), label values
// escaped. Per unit (label address): kar_unit_answering, kar_rounds_total,
// kar_rounds_published_total, kar_rounds_lost_total{cause}, kar_last_record_timestamp_seconds,
// and while it answers its mapped fields in base units and kar_alarm{key} 0/1 for each of the
// 66 alarms; kar_alarm_info{key,alarm_id,level,text,gloss} 1 once per alarm, so that a query
// joins the texts on the key without repeating them in every series; kar_port_open.
#pragma once

#include <string>

#include "tools/kar_bench/live/live_snapshot.h"

namespace bench {

// The content type of the text it writes.
extern const char kMetricsContentType[];

std::string metrics_text(const LiveSnapshot& snapshot);

}  // namespace bench
