#include "tools/kar_bench/live/state_json.h"

#include <cmath>

#include <json/value.h>

#include "tools/common/compact_json.h"
#include "tools/kar_bench/ground/alarm_glosses.h"

namespace bench {

namespace {

Json::Value unit_json(const LiveUnit& unit, const std::vector<MetricField>& fields) {
  Json::Value out(Json::objectValue);
  out["address"] = unit.address;
  out["answering"] = unit.answering;
  out["has_record"] = unit.has_record;
  out["published"] = static_cast<Json::Int64>(unit.published);
  out["lost_in_a_row"] = static_cast<Json::Int64>(unit.lost_in_a_row);
  Json::Value lost(Json::objectValue);
  for (const auto& cause : unit.lost) lost[cause.first] = static_cast<Json::Int64>(cause.second);
  out["lost"] = lost;
  out["last_record_unix"] = unit.last_record_unix;
  Json::Value shown(Json::arrayValue);
  for (std::size_t i = 0; i < fields.size() && i < unit.values.size(); ++i) {
    Json::Value field(Json::objectValue);
    field["name"] = fields[i].meaning.name;
    field["element"] = fields[i].element;
    field["unit"] = fields[i].meaning.unit;
    field["value"] = unit.values[i];
    field["text"] = unit.texts[i];
    Json::Value trend(Json::arrayValue);
    if (i < unit.trends.size())
      for (const Point& point : unit.trends[i]) {
        Json::Value pair(Json::arrayValue);
        pair.append(std::round(point.t * 1000) / 1000);
        pair.append(std::isnan(point.v) ? Json::Value() : Json::Value(point.v));  // null: a gap
        trend.append(pair);
      }
    field["trend"] = trend;
    shown.append(field);
  }
  out["fields"] = shown;
  Json::Value alarms(Json::arrayValue);
  if (unit.record.size() == kRecordSize)
    for (const AlarmReport& alarm : alarms_set_in(unit.record.data())) {
      Json::Value one(Json::objectValue);
      one["key"] = alarm.key;
      one["text"] = alarm.alarm_text;
      one["gloss"] = alarm_gloss(alarm.key);
      one["level"] = alarm.level;
      alarms.append(one);
    }
  out["alarms"] = alarms;
  return out;
}

}  // namespace

std::string state_json(const LiveSnapshot& snapshot) {
  Json::Value out(Json::objectValue);
  out["sequence"] = static_cast<Json::Int64>(snapshot.sequence);
  out["round"] = static_cast<Json::Int64>(snapshot.round);
  out["started_unix"] = snapshot.started_unix;
  out["published_unix"] = snapshot.published_unix;
  out["interval_ms"] = snapshot.interval_ms;
  out["port"] = snapshot.port;
  out["port_open"] = snapshot.port_open;
  Json::Value units(Json::arrayValue);
  for (const LiveUnit& unit : snapshot.units) units.append(unit_json(unit, *snapshot.fields));
  out["units"] = units;
  Json::Value changes(Json::arrayValue);
  for (const LiveChange& change : snapshot.changes) {
    Json::Value one(Json::objectValue);
    one["at_unix"] = change.at_unix;
    one["address"] = change.address;
    one["kind"] = change.kind;
    one["key"] = change.key;
    one["text"] = change.text;
    changes.append(one);
  }
  out["changes"] = changes;
  Json::Value delays(Json::arrayValue);
  for (double delay : snapshot.start_delays_ms) delays.append(delay);
  out["start_delays_ms"] = delays;
  return tools::compact_json(out);
}

}  // namespace bench
