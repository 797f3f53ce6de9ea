#include "tools/kar_bench/views/unit_gathering.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <json/writer.h>

#include "tools/kar_bench/views/events.h"
#include "tools/kar_bench/ground/unit_state.h"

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

// KAR_2 before KAR_10: the numbers in a key compared as numbers.
bool key_before(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      const std::size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
      const std::string va = za == std::string::npos ? "" : na.substr(za);
      const std::string vb = zb == std::string::npos ? "" : nb.substr(zb);
      if (va.size() != vb.size()) return va.size() < vb.size();
      if (va != vb) return va < vb;
      i = ei;
      j = ej;
    } else if (da != db) {
      return da;  // a number before a text
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// The gravest first (fire, smoke, water, the mains, as kar-bench ranks them), then by key.
bool graver(const std::string& a, const std::string& b) {
  const std::size_t ra = gravity_rank(a), rb = gravity_rank(b);
  return ra != rb ? ra < rb : key_before(a, b);
}

}  // namespace

std::optional<double> UnitGathering::moment_of(const std::string& stamp, ClockFinding clock) {
  double t = 0;
  if (clock == ClockFinding::kImpossible || !stamp_seconds(stamp, t)) return std::nullopt;
  return t;
}

double UnitGathering::counted_step(std::optional<double> before, std::optional<double> t,
                                   ClockFinding clock) {
  if (!before || !t || clock != ClockFinding::kNone) return 0;
  return std::max(*t - *before, 0.0);
}

void UnitGathering::AlarmRow::rise(const std::string& stamp, bool known) {
  standing = true;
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

void UnitGathering::AlarmRow::clear(const std::string& stamp) {
  standing = false;
  last_cleared = stamp;
  changes.emplace_back(stamp, "cleared");
  if (changes.size() > kLastChanges) changes.pop_front();
}

void UnitGathering::record(long round, const std::string& stamp, std::optional<long> device_id,
                           const std::vector<ShownValue>& values, bool alarms_known,
                           const ClockNote& clock) {
  take_pending();
  ++records_;
  if (records_ == 1) device_id_ = device_id;
  const std::optional<double> t = moment_of(stamp, clock.finding);
  if (clock.finding != ClockFinding::kNone) {
    ++clock_count_[clock_finding_name(clock.finding)];
    clock_rows_.push_back({round, stamp, clock.text, clock.finding});
    if (clock_rows_.size() > kLastChanges) clock_rows_.pop_front();
  }
  if (t) {
    if (!first_stamp_) first_stamp_ = stamp;
    last_stamp_ = stamp;
    timeline_.record(*t, clock.finding == ClockFinding::kBack ||
                             clock.finding == ClockFinding::kGap);
  } else if (clock.finding == ClockFinding::kImpossible) {
    timeline_.leave_off(stamp);
  }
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
  if (alarms_known) pending_ = Pending{round, stamp, t, clock.finding, {}};
}

void UnitGathering::alarm(long round, const AlarmReport& alarm, const std::string& gloss) {
  if (pending_ && pending_->round == round) pending_->set[alarm.key] = {alarm, gloss};
}

void UnitGathering::take_pending() {
  if (!pending_) return;
  const Pending now = std::move(*pending_);
  pending_.reset();
  const double step = counted_step(last_known_t_, now.t, now.clock);
  for (auto& row : alarms_)
    if (row.second.standing) row.second.standing_s += step;
  for (const auto& set : now.set) {
    const auto found = alarms_.find(set.first);
    if (found == alarms_.end()) {
      AlarmRow row;
      row.key = set.first;
      row.text = set.second.first.alarm_text;
      row.gloss = set.second.second;
      row.level = set.second.first.level;
      row.at_first = !alarms_known_;
      row.rise(now.stamp, alarms_known_);
      alarms_.emplace(set.first, std::move(row));
    } else if (!found->second.standing) {
      found->second.rise(now.stamp, true);
    }
  }
  for (auto& row : alarms_)
    if (row.second.standing && now.set.count(row.first) == 0) row.second.clear(now.stamp);
  standing_at_end_.clear();
  for (const auto& set : now.set) standing_at_end_.push_back(set.second);
  std::sort(standing_at_end_.begin(), standing_at_end_.end(),
            [](const auto& a, const auto& b) { return graver(a.first.key, b.first.key); });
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
  std::vector<const AlarmRow*> rows;
  for (const auto& entry : alarms_) rows.push_back(&entry.second);
  std::sort(rows.begin(), rows.end(),
            [](const AlarmRow* a, const AlarmRow* b) { return graver(a->key, b->key); });
  const char* separator = "";
  for (const AlarmRow* alarm : rows) {
    const AlarmRow& row = *alarm;
    out += separator;
    separator = ",";
    out += "{\"key\":" + quoted(row.key) + ",\"text\":" + quoted(row.text) +
           ",\"gloss\":" + quoted(row.gloss) + ",\"level\":" + std::to_string(row.level) +
           ",\"gravity\":" + std::to_string(gravity_rank(row.key)) +
           ",\"danger\":" + (is_danger(row.key) ? "true" : "false") +
           ",\"rises\":" + std::to_string(row.rises) +
           ",\"at_first\":" + (row.at_first ? "true" : "false") +
           ",\"first_rose\":" + quoted(row.first_rose) + ",\"last_rose\":" +
           quoted(row.last_rose) + ",\"last_cleared\":" + quoted(row.last_cleared) +
           ",\"standing\":" + (row.standing ? "true" : "false") + ",\"total_s\":" +
           number(row.standing_s) + ",\"changes\":[";
    for (std::size_t i = 0; i < row.changes.size(); ++i)
      out += (i == 0 ? "[" : ",[") + quoted(row.changes[i].first) + "," +
             quoted(std::string(row.changes[i].second)) + "]";
    out += "]}";
  }
  out += std::string("],\"alarms_known\":") + (alarms_known_ ? "true" : "false") +
         ",\"standing_at_end\":[";
  for (std::size_t i = 0; i < standing_at_end_.size(); ++i) {
    const AlarmReport& alarm = standing_at_end_[i].first;
    out += (i == 0 ? "{" : ",{") + std::string("\"key\":") + quoted(alarm.key) +
           ",\"text\":" + quoted(alarm.alarm_text) + ",\"gloss\":" +
           quoted(standing_at_end_[i].second) + ",\"level\":" + std::to_string(alarm.level) +
           ",\"gravity\":" + std::to_string(gravity_rank(alarm.key)) +
           ",\"danger\":" + (is_danger(alarm.key) ? "true" : "false") + "}";
  }
  out += "],\"first_stamp\":" + quoted(first_stamp_) + ",\"last_stamp\":" +
         quoted(last_stamp_) + ",\"clock_notes\":[";
  for (std::size_t i = 0; i < clock_rows_.size(); ++i) {
    const ClockRow& row = clock_rows_[i];
    out += (i == 0 ? "[" : ",[") + std::to_string(row.round) + "," + quoted(row.stamp) + "," +
           quoted(std::string(clock_finding_name(row.finding))) + "," + quoted(row.words) + "]";
  }
  out += "],\"clock_count\":{";
  separator = "";
  for (const auto& count : clock_count_) {
    out += separator + quoted(count.first) + ":" + std::to_string(count.second);
    separator = ",";
  }
  out += "},\"lost\":[";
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
    ClockNote clock;
    clock.finding = clock_finding_of(line["clock"].asString());
    clock.seconds = line["clock_s"].asInt64();
    clock.text = line["clock_note"].asString();
    units_[unit].record(round, line["stamp"].asString(), device_id, values, known, clock);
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
