#include "tools/kar_bench/live/live_gatherer.h"

#include <algorithm>

#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

namespace {

constexpr std::size_t kChangesKept = 50;
constexpr std::size_t kStartDelaysKept = 256;
// A trend's columns, as many as a report's plot has.
constexpr std::size_t kTrendColumns = 120;

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LiveGatherer::LiveGatherer(std::unique_ptr<EventSink> inner, const LivePlan& plan,
                           std::shared_ptr<const std::vector<MetricField>> fields,
                           SnapshotSlot& slot)
    : inner_(std::move(inner)),
      plan_(plan),
      fields_(std::move(fields)),
      slot_(slot),
      started_(std::chrono::steady_clock::now()),
      started_unix_(unix_now()) {
  for (unsigned address : plan_.addresses) {
    Unit unit;
    unit.shown.address = address;
    units_.push_back(std::move(unit));
  }
  publish(0, true);
}

EventSink& LiveGatherer::pass() {
  inner_->set_address(address_);
  return *inner_;
}

LiveGatherer::Unit* LiveGatherer::current() {
  if (address_ < 0) return units_.size() == 1 ? &units_.front() : nullptr;
  for (Unit& unit : units_)
    if (static_cast<int>(unit.shown.address) == address_) return &unit;
  return nullptr;
}

void LiveGatherer::change(const std::string& kind, const std::string& key,
                          const std::string& text) {
  const Unit* unit = current();
  changes_.push_back({unix_now(), unit ? static_cast<int>(unit->shown.address) : -1, kind, key,
                      text});
  if (changes_.size() > kChangesKept) changes_.pop_front();
}

void LiveGatherer::record(const PublishedRecord& record) {
  pass().record(record);
  Unit* unit = current();
  if (unit == nullptr || record.bytes.size() != kRecordSize) return;
  LiveUnit& shown = unit->shown;
  shown.has_record = true;
  shown.record = record.bytes;
  if (record.source == "poll") {  // not a record reloaded from the history, of another time
    shown.last_record_unix = unix_now();
    shown.answering = true;
    shown.lost_in_a_row = 0;
    ++shown.published;
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_)
                       .count();
  const double gap_limit = unit->steps.add(t);
  if (unit->trends.empty())
    for (const MetricField& field : *fields_)
      unit->trends.emplace_back(field.element, field.meaning.unit, kTrendColumns, t);
  shown.values.assign(fields_->size(), 0);
  shown.texts.assign(fields_->size(), "");
  std::size_t i = 0;
  for (const RecordField& field : record_fields(record.bytes.data())) {
    if (i < fields_->size() && (*fields_)[i].element == field.name) {
      shown.values[i] = scaled_value(field, (*fields_)[i].meaning);
      shown.texts[i] = scaled_text(field, (*fields_)[i].meaning);
      unit->trends[i].add(t, shown.values[i], gap_limit);
      ++i;
    }
  }
}

void LiveGatherer::alarm_change(const std::string& source, long round, const AlarmReport& alarm,
                                bool raised) {
  pass().alarm_change(source, round, alarm, raised);
  const std::string gloss = alarm_gloss(alarm.key);
  change(raised ? "alarm_raised" : "alarm_cleared", alarm.key,
         alarm.key + " " + alarm.alarm_text + (gloss.empty() ? "" : " (" + gloss + ")") +
             (raised ? " rose" : " cleared"));
}

void LiveGatherer::lost(const LostRound& lost) {
  pass().lost(lost);
  Unit* unit = current();
  if (unit == nullptr) return;
  unit->shown.answering = false;
  ++unit->shown.lost[lost.cause];
  // The first round lost in a row is a change; the next ones are counted, not listed, so that
  // a unit silent for hours does not push every other change off the list.
  if (++unit->shown.lost_in_a_row == 1)
    change("lost", "", "round " + std::to_string(lost.round) + " lost: " + lost.cause);
}

void LiveGatherer::answers_again(int address, long round, long rounds_lost) {
  pass().answers_again(address, round, rounds_lost);
  change("answers_again", "", "answers again after " + std::to_string(rounds_lost) +
                                  " rounds lost");
}

void LiveGatherer::note(const std::string& text) {
  pass().note(text);
  change("note", "", text);
}

void LiveGatherer::round_starts(std::chrono::steady_clock::duration late) {
  start_delays_ms_.push_back(std::chrono::duration<double, std::milli>(late).count());
  if (start_delays_ms_.size() > kStartDelaysKept) start_delays_ms_.pop_front();
}

void LiveGatherer::publish(long round, bool port_open) {
  auto snapshot = std::make_shared<LiveSnapshot>();
  snapshot->sequence = ++sequence_;
  snapshot->round = round;
  snapshot->started_unix = started_unix_;
  snapshot->published_unix = unix_now();
  snapshot->interval_ms = plan_.interval_ms;
  snapshot->port = plan_.port;
  snapshot->port_open = port_open;
  snapshot->fields = fields_;
  for (const Unit& unit : units_) {
    LiveUnit shown = unit.shown;
    for (const Series& trend : unit.trends) shown.trends.push_back(time_ordered(trend));
    if (!port_open) shown.answering = false;
    snapshot->units.push_back(std::move(shown));
  }
  snapshot->changes.assign(changes_.begin(), changes_.end());
  snapshot->start_delays_ms.assign(start_delays_ms_.begin(), start_delays_ms_.end());
  slot_.publish(std::move(snapshot));
}

}  // namespace bench
