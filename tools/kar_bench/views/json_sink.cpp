// The sink for scripts: one JSON object per line, its kind in "event", on a stream or kept in
// memory.
#include <functional>
#include <utility>

#include <json/value.h>
#include <json/writer.h>

#include "standin_host/host_log.h"
#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/ground/control_check.h"
#include "tools/kar_bench/ground/control_words.h"
#include "tools/kar_bench/ground/unit_state.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/views/events.h"
#include "tools/kar_bench/ground/field_meaning.h"
#include "tools/kar_bench/views/rtn_names.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/compact_json.h"
#include "tools/common/hex_text.h"

namespace bench {

Json::Value alarm_json(long round, const AlarmReport& report) {
  Json::Value line = event_line(event::kAlarm);
  line["round"] = static_cast<Json::Int64>(round);
  line["level"] = report.level;
  line["key"] = report.key;
  line["alarm_id"] = report.alarm_id;
  line["alarm_type"] = report.alarm_type;
  line["text"] = report.alarm_text;
  line["value"] = report.value;
  line["seq"] = report.seq;
  line["gloss"] = alarm_gloss(report.key);
  line["gravity"] = static_cast<Json::UInt>(gravity_rank(report.key));
  line["danger"] = is_danger(report.key);
  return line;
}

Json::Value field_json(const RecordField& field, const FieldMap& map) {
  Json::Value json(Json::objectValue);
  json["name"] = field.name;
  json["offset"] = static_cast<Json::UInt>(field.offset);
  json["size"] = static_cast<Json::UInt>(field.size);
  json["type"] = type_name(field.type);
  if (field.type == FieldType::kStamp)
    json["value"] = field.stamp;
  else
    json["value"] = static_cast<Json::Int64>(field.value);
  if (const FieldMeaning* meaning = map.find(field.name)) {
    json["label"] = meaning->name;
    json["unit"] = meaning->unit;
    json["scaled"] = scaled_value(field, *meaning);
    json["shown"] = scaled_text(field, *meaning);
  }
  return json;
}

namespace {

const char* stored_name(Stored stored) {
  switch (stored) {
    case Stored::kNoHistory: return "no history";
    case Stored::kStored: return "stored";
    case Stored::kNotStored: return "not stored";
    case Stored::kReloaded: return "reloaded";
  }
  return "";
}

class JsonSink : public EventSink {
 public:
  // Where the lines go.
  using Out = std::function<void(const Json::Value& line)>;
  JsonSink(Out out, const FieldMap& map, const SinkView& view)
      : out_(std::move(out)), map_(map), mapped_only_(view.mapped_only), unit_(view.unit) {}

  // The record line carries every field; then one "alarm" line per alarm that is set.
  void record(const PublishedRecord& record) override {
    Json::Value line = event_line(event::kRecord);
    line["source"] = record.source;
    line["round"] = static_cast<Json::Int64>(record.round);
    line["type"] = kRecordType;
    if (!mapped_only_)
      line["hex"] =
          tools::hex_text(record.bytes.data(), record.bytes.size(), tools::HexCase::kLower);
    Json::Value& fields = line["fields"] = Json::Value(Json::arrayValue);
    for (const RecordField& field : record_fields(record.bytes.data())) {
      if (!mapped_only_ || field.name == "device_id" || map_.find(field.name) != nullptr)
        fields.append(field_json(field, map_));
      if (field.type == FieldType::kStamp) line["stamp"] = field.stamp;
    }
    if (!record.alarms.empty())
      line["alarms_reported"] = static_cast<Json::UInt>(record.alarms.size());
    if (record.source != "history") line["stored"] = stored_name(record.stored);  // decode: it is
    if (record.stored == Stored::kNotStored) line["store_error"] = record.store_error;
    if (record.stored == Stored::kReloaded) line["published_stamp"] = record.published_stamp;
    write(line);
    write_alarms(record);
  }

  void alarm_change(const std::string& source, long round, const AlarmReport& alarm,
                    bool raised) override {
    Json::Value line = alarm_json(round, alarm);
    if (source == "cache") line["source"] = source;
    line[event::kKey] = raised ? event::kAlarmRaised : event::kAlarmCleared;
    write(line);
  }

  void lost(const LostRound& lost) override {
    Json::Value line = event_line(event::kLost);
    line["round"] = static_cast<Json::Int64>(lost.round);
    line["cause"] = lost.cause;
    line["reason"] = lost.reason;
    write(line);
  }

  void answers_again(int address, long round, long rounds_lost) override {
    Json::Value line = event_line(event::kAnswersAgain);
    line["round"] = static_cast<Json::Int64>(round);
    line["rounds_lost"] = static_cast<Json::Int64>(rounds_lost);
    line["address"] = address;
    write(line);
  }

  void control(const ControlOutcome& control) override {
    Json::Value line = event_line(event::kControl);
    line["request"] = control.request;
    line["code"] = control.code;
    line["result"] = control.result;
    line["accepted"] = control.accepted;
    line["answered"] = control.answered;
    line["outcome"] = control.outcome;
    line["outcome_text"] = control.accepted ? outcome_text(control.outcome) : "not accepted";
    if (control.accepted) line["text"] = control_outcome_text(control);
    if (control.stopped) line["stopped"] = true;
    if (control.unknown) line["unknown"] = true;
    if (!control.why.empty()) line["why"] = control.why;
    if (!control.sends.empty()) line["sends"] = control.sends;
    if (control.rtn >= 0) {
      line["rtn"] = tools::hex_byte(static_cast<unsigned char>(control.rtn));
      line["rtn_text"] = rtn_text(control.rtn);
    }
    write(line);
  }

  // What the unit reports, in its next record, of the element a setpoint request changes;
  // "read_back" false when no record came.
  void control_check(const ControlCheck& check) override {
    Json::Value line = event_line(event::kControlCheck);
    line["request"] = check.request;
    line["outcome"] = check.outcome;
    line["element"] = check.element;
    line["asked"] = static_cast<Json::Int64>(check.asked);
    line["read_back"] = check.record.size() == kRecordSize;
    if (check.record.size() == kRecordSize)
      for (const RecordField& field : record_fields(check.record.data()))
        if (field.name == check.element) {
          line["value"] = static_cast<Json::Int64>(field.value);
          line["took"] = field.value == check.asked;
          if (const FieldMeaning* meaning = map_.find(field.name))
            line["shown"] = scaled_text(field, *meaning);
        }
    line["verdict"] = control_check_verdict(check);
    line["text"] = control_check_text(check, map_);
    write(line);
  }

  void plugin_line(int address, const std::string& text) override {
    Json::Value line = event_line(event::kPluginOutput);
    if (address >= 0) line["address"] = address;
    line["text"] = text;
    write(line);
  }

  void line_summary(const LineSummary& summary) override {
    Json::Value line = event_line(event::kLineSummary);
    line["port"] = summary.port;
    line["outages"] = static_cast<Json::Int64>(summary.outages);
    line["outage_ms"] = static_cast<Json::Int64>(summary.outage_ms);
    line["stopped_in_outage"] = summary.stopped_in_outage;
    Json::Value& silent = line["silent"] = Json::Value(Json::arrayValue);
    for (const int address : summary.silent) silent.append(address);
    write(line);
  }

  void note(const std::string& text) override {
    Json::Value line = event_line(event::kNote);
    line["text"] = text;
    write(line);
  }

  void summary(const RunSummary& summary) override {
    Json::Value line = event_line(event::kSummary);
    line["rounds"] = static_cast<Json::Int64>(summary.rounds);
    line["published"] = static_cast<Json::Int64>(summary.published);
    Json::Value& lost = line["lost"] = Json::Value(Json::objectValue);
    for (const auto& cause : summary.lost)
      lost[cause.first] = static_cast<Json::Int64>(cause.second);
    line["controls_done"] = static_cast<Json::Int64>(summary.controls_done);
    line["controls_not_done"] = static_cast<Json::Int64>(summary.controls_not_done);
    line["controls_not_seen"] = static_cast<Json::Int64>(summary.controls_not_seen);
    line["controls_unknown"] = static_cast<Json::Int64>(summary.controls_unknown);
    line["records_not_stored"] = static_cast<Json::Int64>(summary.records_not_stored);
    line["interrupted"] = static_cast<Json::Int64>(summary.interrupted);
    line["stopped"] = summary.stopped;
    put_latency(line, summary.latency);
    write(line);
  }


  void scan_answer(const ScanAnswer& answer) override {
    Json::Value line = event_line(event::kUnit);
    line["address"] = answer.address;
    line["good"] = answer.good;
    if (answer.good) {
      line["ver"] = tools::hex_byte(answer.ver);
      line["rtn"] = tools::hex_byte(answer.rtn);
    } else {
      line["heard"] = answer.heard;
    }
    if (answer.late) line["late"] = true;
    if (answer.good || answer.late) {
      line["first_ms"] = static_cast<Json::Int64>(answer.first_ms);
      line["latency_ms"] = static_cast<Json::Int64>(answer.latency_ms);
    }
    write(line);
  }

  void scan_end(const ScanEnd& end) override {
    Json::Value line = event_line(event::kScan);
    line["tried"] = end.tried;
    line["of"] = end.total;
    line["answered"] = end.answered;
    line["interrupted"] = end.interrupted;
    if (end.port_failed) {
      line["port_failed"] = true;
      line["stopped_at"] = end.stopped_at;
    }
    if (end.late > 0) {
      line["late"] = end.late;
      line["suggested_scan_timeout_ms"] = static_cast<Json::Int64>(end.suggested_ms);
    }
    put_latency(line, end.latency);
    write(line);
  }

  void probe_result(const ProbeResult& result) override {
    Json::Value line = event_line(event::kProbe);
    line["request"] = tools::hex_byte(result.cid2);
    if (result.control_code != 0) line["control_code"] = result.control_code;
    if (result.replied) {
      line["ver"] = tools::hex_byte(result.ver);
      line["rtn"] = tools::hex_byte(result.rtn);
      line["info_bytes"] = result.info_bytes;
      line["taken"] = result.taken;
      line["first_ms"] = static_cast<Json::Int64>(result.first_ms);
      line["latency_ms"] = static_cast<Json::Int64>(result.latency_ms);
      line["echo"] = result.echo;
      if (!result.taken) line["wants"] = result.wants;
    }
    line["verdict"] = result.verdict;
    line["good"] = result.good;
    if (result.skipped) line["skipped"] = true;
    write(line);
  }

  void probe_verdict(const ProbeVerdict& verdict) override {
    Json::Value line = event_line(event::kVerdict);
    line["good"] = verdict.good;
    line["interrupted"] = verdict.interrupted;
    if (verdict.port_failed) line["port_failed"] = true;
    line["text"] = verdict.text;
    if (verdict.unit) line["unit_state"] = unit_state_json(*verdict.unit);
    put_latency(line, verdict.latency);
    write(line);
  }

  void serial_port(const SerialPort& port) override {
    Json::Value line = event_line(event::kPort);
    line["device"] = port.device;
    Json::Value& names = line["names"] = Json::Value(Json::arrayValue);
    for (const std::string& name : port.names) names.append(name);
    write(line);
  }

  void serial_ports_end(std::size_t) override {}
  void signal_table(const SignalTable&) override {}

  void signal_entry(const SignalEntry& entry) override {
    Json::Value line = event_line(event::kSignal);
    line["signal_id"] = entry.signal_id;
    line["code"] = entry.table.code;
    line["mode"] = entry.table.mode < 0 ? Json::Value("any") : Json::Value(entry.table.mode);
    line["request_code"] = entry.request_code;
    line["does"] = entry.does;
    line["value"] = entry.value;
    write(line);
  }

  void signals_end() override {}

  void settings(const SettingsReading& reading) override {
    Json::Value line = event_line(event::kSettings);
    line["file"] = reading.file;
    line["plugin"] = reading.plugin;
    line["b_mode"] = reading.b_mode;
    line["threshold_mode"] = reading.threshold_mode;
    line["init_result"] = reading.init_result;
    line["threshold_ignored"] = reading.threshold_ignored;
    Json::Value& signals = line["signals"] = Json::Value(Json::arrayValue);
    for (const SettingsSignal& signal : reading.signals) {
      Json::Value& one = signals.append(Json::Value(Json::objectValue));
      one["key"] = signal.key;
      one["alarm_ids"] = signal.alarm_ids;
      if (signal.named) one["name"] = signal.name;
      one["alarm_key"] = signal.alarm_key;
    }
    write(line);
  }
 private:
  // Each line of a unit on a bus names its address.
  void write_alarms(const PublishedRecord& record) {
    for (const AlarmReport& report : record.alarms)
      if (report.value) write(alarm_json(record.round, report));
  }

  void write(Json::Value line) {
    if (address_ >= 0) line["address"] = address_;
    if (unit_ >= 0) line["unit"] = unit_;
    out_(line);
  }

  Out out_;
  const FieldMap& map_;
  bool mapped_only_;
  int unit_;
};

}  // namespace

std::unique_ptr<EventSink> make_json_sink(std::FILE* out, const FieldMap& map,
                                          const SinkView& view) {
  return std::make_unique<JsonSink>(
      [out](const Json::Value& line) { tools::write_json_line(out, line); }, map, view);
}

std::unique_ptr<EventSink> make_memory_sink(std::vector<Json::Value>& events, const FieldMap& map) {
  return std::make_unique<JsonSink>(
      [&events](const Json::Value& line) { events.push_back(line); }, map, SinkView{});
}

}  // namespace bench
