#include "tools/kar_bench/views/unit_gathering.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <json/writer.h>

#include "tools/kar_bench/views/events.h"

namespace bench {

namespace {

std::string quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

std::string quoted(const std::optional<std::string>& text) {
  return text ? quoted(*text) : std::string("null");
}

// A number as the shortest text that reads back as it.
std::string number(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace

std::optional<double> UnitGathering::moment_of(const std::string& stamp) {
  double t = 0;
  if (!stamp_seconds(stamp, t)) return std::nullopt;
  return t;
}

void UnitGathering::AlarmRow::rise(const std::string& stamp, std::optional<double> t,
                                   bool known) {
  since = t;
  if (known) {
    ++rises;
    if (!at_first && !first_rose) first_rose = stamp;
    last_rose = stamp;
    changes.emplace_back(stamp, "rose");
  } else {
    changes.emplace_back(stamp, "set at the first record");
  }
  if (changes.size() > kLastChanges) changes.pop_front();
}

void UnitGathering::AlarmRow::clear(const std::string& stamp, std::optional<double> t) {
  if (t && since) standing_s += std::max(*t - *since, 0.0);
  since.reset();
  last_cleared = stamp;
  changes.emplace_back(stamp, "cleared");
  if (changes.size() > kLastChanges) changes.pop_front();
}

void UnitGathering::record(long round, const std::string& stamp, std::optional<long> device_id,
                           const std::vector<ShownValue>& values, bool alarms_known) {
  take_pending();
  ++records_;
  if (records_ == 1) device_id_ = device_id;
  const std::optional<double> t = moment_of(stamp);
  if (t) timeline_.record(*t);
  for (const ShownValue& value : values) {
    auto found = field_at_.find(value.label);
    if (found == field_at_.end()) {
      found = field_at_.emplace(value.label, fields_.size()).first;
      fields_.push_back({value.label, value.unit, 0, {}, {}, {}, 0, 0});
    }
    FieldRow& row = fields_[found->second];
    row.latest = value.shown;
    if (row.count == 0 || value.value < row.min_value) {
      row.min = value.shown;
      row.min_value = value.value;
    }
    if (row.count == 0 || value.value > row.max_value) {
      row.max = value.shown;
      row.max_value = value.value;
    }
    ++row.count;
    if (t) timeline_.value(value.label, row.unit, value.value);
  }
  if (alarms_known) pending_ = Pending{round, stamp, t, {}};
}

void UnitGathering::alarm(long round, const AlarmReport& alarm, const std::string& gloss) {
  if (pending_ && pending_->round == round) pending_->set[alarm.key] = {alarm, gloss};
}

void UnitGathering::take_pending() {
  if (!pending_) return;
  const Pending now = std::move(*pending_);
  pending_.reset();
  for (const auto& set : now.set) {
    const auto found = alarms_.find(set.first);
    if (found == alarms_.end()) {
      AlarmRow row;
      row.key = set.first;
      row.text = set.second.first.alarm_text;
      row.gloss = set.second.second;
      row.level = set.second.first.level;
      row.at_first = !alarms_known_;
      row.rise(now.stamp, now.t, alarms_known_);
      alarms_.emplace(set.first, std::move(row));
    } else if (!found->second.standing()) {
      found->second.rise(now.stamp, now.t, true);
    }
  }
  for (auto& row : alarms_)
    if (row.second.standing() && now.set.count(row.first) == 0) row.second.clear(now.stamp, now.t);
  if (now.t) {
    std::set<std::string> keys;
    for (const auto& set : now.set) keys.insert(set.first);
    timeline_.alarms_set(keys);
    last_known_t_ = now.t;
  }
  alarms_known_ = true;
}

void UnitGathering::lost(long round, const std::string& cause, const std::string& reason) {
  auto found = lost_at_.find(cause);
  if (found == lost_at_.end()) {
    found = lost_at_.emplace(cause, lost_.size()).first;
    lost_.push_back({cause, reason, 0, round, round, {}});
  }
  LostRow& row = lost_[found->second];
  ++row.count;
  row.last = round;
  row.latest.push_back(round);
  if (row.latest.size() > kLastChanges) row.latest.pop_front();
}

std::string UnitGathering::gathered_line(int unit) {
  take_pending();
  std::string out = std::string("{\"") + event::kKey + "\":\"" + event::kGathered +
                    "\",\"records\":" + std::to_string(records_) + ",\"device_id\":" +
                    (device_id_ ? std::to_string(*device_id_) : std::string("null")) +
                    ",\"fields\":[";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldRow& row = fields_[i];
    out += (i == 0 ? "{" : ",{") + std::string("\"name\":") + quoted(row.name) +
           ",\"unit\":" + quoted(row.unit) + ",\"count\":" + std::to_string(row.count) +
           ",\"latest\":" + quoted(row.latest) + ",\"min\":" + quoted(row.min) +
           ",\"max\":" + quoted(row.max) + "}";
  }
  out += "],\"alarms\":[";
  const char* separator = "";
  for (const auto& entry : alarms_) {
    const AlarmRow& row = entry.second;
    // its standing time in all: until the last record whose moment is known, while it stands
    double total = row.standing_s;
    if (row.since && last_known_t_) total += std::max(*last_known_t_ - *row.since, 0.0);
    out += separator;
    separator = ",";
    out += "{\"key\":" + quoted(row.key) + ",\"text\":" + quoted(row.text) +
           ",\"gloss\":" + quoted(row.gloss) + ",\"level\":" + std::to_string(row.level) +
           ",\"rises\":" + std::to_string(row.rises) +
           ",\"at_first\":" + (row.at_first ? "true" : "false") +
           ",\"first_rose\":" + quoted(row.first_rose) + ",\"last_rose\":" +
           quoted(row.last_rose) + ",\"last_cleared\":" + quoted(row.last_cleared) +
           ",\"standing\":" + (row.standing() ? "true" : "false") + ",\"total_s\":" +
           number(total) + ",\"changes\":[";
    for (std::size_t i = 0; i < row.changes.size(); ++i)
      out += (i == 0 ? "[" : ",[") + quoted(row.changes[i].first) + "," +
             quoted(std::string(row.changes[i].second)) + "]";
    out += "]}";
  }
  out += "],\"lost\":[";
  for (std::size_t i = 0; i < lost_.size(); ++i) {
    const LostRow& row = lost_[i];
    out += (i == 0 ? "{" : ",{") + std::string("\"cause\":") + quoted(row.cause) +
           ",\"reason\":" + quoted(row.reason) + ",\"count\":" + std::to_string(row.count) +
           ",\"first\":" + std::to_string(row.first) + ",\"last\":" + std::to_string(row.last) +
           ",\"latest\":[";
    for (std::size_t k = 0; k < row.latest.size(); ++k)
      out += (k == 0 ? "" : ",") + std::to_string(row.latest[k]);
    out += "]}";
  }
  out += "],\"timeline\":" + (timeline_.empty() ? std::string("null") : timeline_.json());
  return out + ",\"unit\":" + std::to_string(unit) + "}";
}

bool EventGatherings::take(const Json::Value& line, int unit) {
  const std::string kind = line[event::kKey].asString();
  const long round = static_cast<long>(line["round"].asInt64());
  if (kind == event::kRecord) {
    if (line["source"].asString() == "cache") return false;  // the page shows it apart
    std::optional<long> device_id;
    std::vector<ShownValue> values;
    for (const Json::Value& field : line["fields"]) {
      if (!device_id && field["name"].asString() == "device_id")
        device_id = static_cast<long>(field["value"].asInt64());
      if (!field.isMember("label")) continue;
      values.push_back({field["label"].asString(), field["unit"].asString(),
                        field["scaled"].asDouble(), field["shown"].asString()});
    }
    const bool known = line["alarms_reported"].asInt64() != 0 ||
                       line["source"].asString() == "history";
    units_[unit].record(round, line["stamp"].asString(), device_id, values, known);
    return true;
  }
  if (kind == event::kAlarm) {
    AlarmReport alarm;
    alarm.key = line["key"].asString();
    alarm.alarm_text = line["text"].asString();
    alarm.level = line["level"].asInt();
    units_[unit].alarm(round, alarm, line["gloss"].asString());
    return true;
  }
  if (kind == event::kLost) {
    units_[unit].lost(round, line["cause"].asString(), line["reason"].asString());
    return true;
  }
  return false;
}

std::vector<std::string> EventGatherings::lines() {
  std::vector<std::string> lines;
  for (auto& unit : units_) lines.push_back(unit.second.gathered_line(unit.first));
  return lines;
}

}  // namespace bench
