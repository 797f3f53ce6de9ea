// The report for scripts: one JSON object per line, its kind in "event".
#include <json/value.h>
#include <json/writer.h>

#include "tools/bench_runner/control_request.h"
#include "tools/bench_runner/record_fields.h"
#include "tools/bench_runner/report.h"
#include "tools/common/compact_json.h"
#include "tools/common/hex_text.h"

namespace {

// A line of the given kind, to be filled.
Json::Value event_line(const char* event) {
  Json::Value line(Json::objectValue);
  line["event"] = event;
  return line;
}

// One "alarm" line.
Json::Value alarm_json(long round, const AlarmReport& report) {
  Json::Value line = event_line("alarm");
  // The cast names one of Json::Value's integer types, since a plain long need not match a
  // constructor exactly on every platform.
  line["round"] = static_cast<Json::Int64>(round);
  line["level"] = report.level;
  line["key"] = report.key;
  line["alarm_id"] = report.alarm_id;
  line["alarm_type"] = report.alarm_type;
  line["text"] = report.alarm_text;
  line["value"] = report.value;
  line["seq"] = report.seq;
  return line;
}

// One field of a "record" line; the stamp's value is its text.
Json::Value field_json(const RecordField& field) {
  Json::Value json(Json::objectValue);
  json["name"] = field.name;
  json["offset"] = static_cast<Json::UInt>(field.offset);
  json["size"] = static_cast<Json::UInt>(field.size);
  json["type"] = type_name(field.type);
  // The JSON type of "value" follows the field's type: a string for a stamp, an integer for the
  // rest. A reader has to look at "type" first.
  if (field.type == FieldType::kStamp)
    json["value"] = field.stamp;
  else
    json["value"] = static_cast<Json::Int64>(field.value);
  return json;
}

// Every override fills a fresh object and passes it to write(), so no state carries over from one
// line to the next and an event is printed only once it is complete.
class JsonReport : public Report {
 public:
  explicit JsonReport(std::FILE* out) : out_(out), writer_(tools::compact_writer(true)) {}

  // The record line carries every field; then one "alarm" line per alarm that is set.
  void record(const PublishedRecord& record) override {
    Json::Value line = event_line("record");
    line["source"] = record.source;
    line["round"] = static_cast<Json::Int64>(record.round);
    line["type"] = kRecordType;
    line["hex"] = tools::hex_text(record.bytes.data(), record.bytes.size(), tools::HexCase::kLower);
    // fields refers to the array inside line, so appending to it fills the line directly. Adding
    // "stamp" to line in the loop leaves the reference valid, because jsoncpp keeps an object's
    // members in a std::map.
    Json::Value& fields = line["fields"] = Json::Value(Json::arrayValue);
    for (const RecordField& field : record_fields(record.bytes.data())) {
      fields.append(field_json(field));
      if (field.type == FieldType::kStamp) line["stamp"] = field.stamp;
    }
    // This counts all alarm reports, set or not, while only those with a nonzero value get a line
    // below. Three reports with one set give "alarms_reported" 3 and one "alarm" line. With no
    // reports the member is left out.
    if (!record.alarms.empty())
      line["alarms_reported"] = static_cast<Json::UInt>(record.alarms.size());
    write(line);
    for (const AlarmReport& report : record.alarms)
      if (report.value) write(alarm_json(record.round, report));
  }

  void lost(long round, const std::string& reason) override {
    Json::Value line = event_line("lost");
    line["round"] = static_cast<Json::Int64>(round);
    line["reason"] = reason;
    write(line);
  }

  void control(const ControlReport& control) override {
    Json::Value line = event_line("control");
    line["request"] = control.request;
    line["code"] = control.code;
    line["result"] = control.result;
    line["accepted"] = control.accepted;
    line["answered"] = control.answered;
    line["outcome"] = control.outcome;
    // The outcome is put into words only for an accepted request; "outcome" itself is written
    // either way.
    line["outcome_text"] = control.accepted ? outcome_text(control.outcome) : "not accepted";
    write(line);
  }

  void note(const std::string& text) override {
    Json::Value line = event_line("note");
    line["text"] = text;
    write(line);
  }

 private:
  void write(const Json::Value& line) {
    // The flush after each line lets a script reading through a pipe see the event at once instead
    // of when the buffer fills.
    std::fprintf(out_, "%s\n", Json::writeString(writer_, line).c_str());
    std::fflush(out_);
  }

  // Borrowed from the caller and not closed here, so it must stay open as long as the report is
  // used.
  std::FILE* out_;
  Json::StreamWriterBuilder writer_;
};

}  // namespace

std::unique_ptr<Report> make_json_report(std::FILE* out) {
  return std::make_unique<JsonReport>(out);
}
