#include "tools/kar_bench/live/metrics_text.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "alarm/alarm_rules.h"
#include "tools/kar_bench/ground/alarm_glosses.h"

namespace bench {

const char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

namespace {

// A label value: backslash, double quote and line feed escaped.
std::string label_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A HELP text: backslash and line feed escaped.
std::string help_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

class Writer {
 public:
  void family(const std::string& name, const char* type, const std::string& help) {
    out_ += "# HELP " + name + " " + help_text(help) + "\n# TYPE " + name + " " + type + "\n";
  }
  // labels: name="value" pairs, already escaped.
  void sample(const std::string& name, const std::string& labels, double value) {
    out_ += name;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + number(value) + "\n";
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string address_label(const LiveUnit& unit) {
  return "address=\"" + std::to_string(unit.address) + "\"";
}

long rounds_of(const LiveUnit& unit) {
  long rounds = unit.published;
  for (const auto& cause : unit.lost) rounds += cause.second;
  return rounds;
}

}  // namespace

std::string metrics_text(const LiveSnapshot& snapshot) {
  Writer w;
  w.family("kar_port_open", "gauge", "Whether the serial port is open (0 while it is lost)");
  w.sample("kar_port_open", "port=\"" + label_value(snapshot.port) + "\"",
           snapshot.port_open ? 1 : 0);

  w.family("kar_unit_answering", "gauge", "Whether the unit answered its latest round (0: silent)");
  for (const LiveUnit& unit : snapshot.units)
    w.sample("kar_unit_answering", address_label(unit), unit.answering ? 1 : 0);
  w.family("kar_rounds_total", "counter", "Poll rounds told of, published or lost");
  for (const LiveUnit& unit : snapshot.units)
    w.sample("kar_rounds_total", address_label(unit), static_cast<double>(rounds_of(unit)));
  w.family("kar_rounds_published_total", "counter", "Poll rounds that published a record");
  for (const LiveUnit& unit : snapshot.units)
    w.sample("kar_rounds_published_total", address_label(unit),
             static_cast<double>(unit.published));
  w.family("kar_rounds_lost_total", "counter", "Poll rounds that published nothing, by cause");
  for (const LiveUnit& unit : snapshot.units)
    for (const auto& cause : unit.lost)
      w.sample("kar_rounds_lost_total",
               address_label(unit) + ",cause=\"" + label_value(cause.first) + "\"",
               static_cast<double>(cause.second));
  w.family("kar_last_record_timestamp_seconds", "gauge",
           "When the unit's latest record was published, in Unix seconds");
  for (const LiveUnit& unit : snapshot.units)
    if (unit.last_record_unix > 0)
      w.sample("kar_last_record_timestamp_seconds", address_label(unit), unit.last_record_unix);

  // A silent unit's values are left out, so that they go stale rather than stand still.
  const std::vector<MetricField>& fields = *snapshot.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    w.family(fields[i].metric, "gauge", fields[i].help);
    for (const LiveUnit& unit : snapshot.units)
      if (unit.answering && i < unit.values.size())
        w.sample(fields[i].metric, address_label(unit), base_value(fields[i], unit.values[i]));
  }

  w.family("kar_alarm", "gauge",
           "Whether the alarm is set in the unit's latest record (1) or not (0); its texts are "
           "on kar_alarm_info");
  for (const LiveUnit& unit : snapshot.units) {
    if (!unit.answering || unit.record.size() != kRecordSize) continue;
    std::set<std::string> set;
    for (const AlarmReport& alarm : alarms_set_in(unit.record.data())) set.insert(alarm.key);
    for (const kar::AlarmRule& rule : kar::kAlarmRules)
      w.sample("kar_alarm", address_label(unit) + ",key=\"" + label_value(rule.key) + "\"",
               set.count(rule.key) ? 1 : 0);
  }
  w.family("kar_alarm_info", "gauge",
           "The alarms' texts, the unit's own and in English, by key (always 1)");
  for (const kar::AlarmRule& rule : kar::kAlarmRules)
    w.sample("kar_alarm_info",
             "key=\"" + label_value(rule.key) + "\",alarm_id=\"" + label_value(rule.alarm_id) +
                 "\",level=\"" + std::to_string(rule.level) + "\",text=\"" +
                 label_value(rule.alarm_text) + "\",gloss=\"" +
                 label_value(alarm_gloss(rule.key)) + "\"",
             1);
  return w.take();
}

}  // namespace bench
