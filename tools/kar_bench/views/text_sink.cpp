// The sinks for people. A record takes a screenful: its mapped fields, the alarms set and what
// changed since the record before (--table: every element too); brief, a line of at most 120
// columns with the fields the map marks for it and the keys of the alarms set.
#include <map>

#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/ground/control_words.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/ground/field_meaning.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/hex_text.h"

namespace bench {

namespace {

constexpr std::size_t kBriefColumns = 120;   // a brief line fits a terminal of this width
constexpr std::size_t kAlarmsShown = 8;      // alarm lines of a record; the others by key
constexpr std::size_t kChangesShown = 6;     // changed elements named; the others counted
constexpr int kLabelWidth = 32;

// Columns a text takes: its UTF-8 characters (the labels' units and the keys are narrow).
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class TextSink : public EventSink {
 public:
  TextSink(std::FILE* out, const FieldMap& map, const SinkView& view)
      : out_(out), map_(map), view_(view) {}

  void record(const PublishedRecord& record) override {
    if (view_.kind == SinkView::kBrief)
      record_line(record);
    else
      record_view(record);
    previous_[address_] = Previous{record.bytes, heading(record)};
    std::fflush(out_);
  }

  void alarm_change(const std::string& source, long round, const AlarmReport& alarm,
                    bool raised) override {
    const std::string change = std::string("alarm ") + (raised ? "raised" : "cleared");
    if (source == "cache")
      print(tag() + "cached record  " + change + " in the cache (the history's last record): " +
            alarm_line(alarm));
    else
      print(tag() + "round " + std::to_string(round) + "  " + change + ": " + alarm_line(alarm));
  }

  void lost(const LostRound& lost) override {
    print(tag() + "round " + std::to_string(lost.round) + "  lost: " + lost.reason);
  }

  void answers_again(int address, long round, long rounds_lost) override {
    print("round " + std::to_string(round) + "  address " + std::to_string(address) +
          " answers again after " + std::to_string(rounds_lost) +
          (rounds_lost == 1 ? " round lost" : " rounds lost"));
  }

  void control(const ControlOutcome& control) override {
    const std::string head = tag() + "control '" + control.request + "' (code " +
                             std::to_string(control.code) +
                             (control.sends.empty() ? "" : ", " + control.sends) + "): ";
    if (!control.accepted)
      print(head + "not accepted by the plug-in (returned " + std::to_string(control.result) +
            ")" + (control.why.empty() ? "" : ": " + control.why));
    else
      print(head + "outcome " + std::to_string(control.outcome) + ", " +
            control_outcome_text(control));
  }

  void control_check(const ControlCheck& check) override {
    print(tag() + "control '" + check.request + "': " + control_check_text(check, map_));
  }

  void note(const std::string& text) override { print(tag() + text); }

  void summary(const RunSummary& summary) override { note(summary_text(summary)); }

  void line_summary(const LineSummary& line) override {
    const std::string text = line_summary_text(line);
    if (!text.empty()) print(text);
  }

  void plugin_line(int address, const std::string& text) override {
    if (!view_.plugin_lines) return;
    print((address < 0 ? std::string() : "address " + std::to_string(address) + "  ") +
          "plug-in: " + text);
  }

  void scan_answer(const ScanAnswer& answer) override { put(scan_answer_text(answer)); }
  void scan_end(const ScanEnd& end) override { put(scan_end_text(end)); }
  void probe_result(const ProbeResult& result) override { put(probe_result_text(result)); }
  void probe_verdict(const ProbeVerdict& verdict) override { put(probe_verdict_text(verdict)); }

  void serial_port(const SerialPort& port) override { put(serial_port_text(port)); }
  void serial_ports_end(std::size_t listed) override {
    if (listed == 0) print("no serial ports (a USB adapter shows as /dev/ttyUSB* or /dev/ttyACM*)");
  }
  void signal_table(const SignalTable& table) override { put(signal_table_text(table)); }
  void signal_entry(const SignalEntry& entry) override { put(signal_entry_text(entry)); }
  void signals_end() override { print("With any other b_mode, code 320 accepts no identifier."); }
  void settings(const SettingsReading& reading) override { put(settings_text(reading)); }
 private:
  void print(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }

  void put(const std::string& lines) {
    std::fputs(lines.c_str(), out_);
    std::fflush(out_);
  }

  // "address 2  " before each item of a unit on a bus.
  std::string tag() const {
    return address_ < 0 ? std::string() : "address " + std::to_string(address_) + "  ";
  }

  static std::string heading(const PublishedRecord& record) {
    if (record.source == "poll") return "round " + std::to_string(record.round);
    if (record.round > 0) return record.source + " record " + std::to_string(record.round);
    return record.source;
  }

  static std::string stamp_of(const PublishedRecord& record) {
    return stamp_text(record.bytes.data() + kStampOffset);
  }

  // A field as the map shows it, else by its record name and raw value.
  std::string shown(const RecordField& field) const {
    const FieldMeaning* meaning = map_.find(field.name);
    return meaning == nullptr ? std::to_string(field.value) : scaled_text(field, *meaning);
  }
  std::string label(const RecordField& field) const {
    const FieldMeaning* meaning = map_.find(field.name);
    return meaning == nullptr ? field.name : meaning->name;
  }

  // The heading, what the history did with it, the mapped fields (or, --table, every field),
  // the alarms set, what changed. A reloaded record is its heading only: the round after it
  // tells what changed since.
  void record_view(const PublishedRecord& record) {
    print(tag() + heading(record) + "  " + stamp_of(record));
    const std::string stored = stored_text(record);
    if (!stored.empty()) print("  " + stored);
    if (record.stored == Stored::kReloaded) return;
    const auto fields = record_fields(record.bytes.data());
    if (view_.table) {
      table(record, fields);
    } else {
      for (const RecordField& field : fields) {
        const FieldMeaning* meaning = map_.find(field.name);
        if (meaning == nullptr) continue;
        std::fprintf(out_, "  %-*s %s\n", kLabelWidth, meaning->name.c_str(),
                     scaled_text(field, *meaning).c_str());
      }
    }
    alarms(record);
    changes(fields);
  }

  void table(const PublishedRecord& record, const std::vector<RecordField>& fields) {
    std::fprintf(out_, "  offset  field             type    bytes           value   meaning\n");
    for (const RecordField& field : fields) {
      const std::string bytes =
          tools::hex_text(record.bytes.data() + field.offset, field.size, tools::HexCase::kLower);
      const std::string value =
          field.type == FieldType::kStamp ? field.stamp : std::to_string(field.value);
      const FieldMeaning* meaning = map_.find(field.name);
      const std::string meant =
          meaning == nullptr ? "" : "  " + meaning->name + " " + scaled_text(field, *meaning);
      std::fprintf(out_, "  %6zu  %-16s  %-6s  %-14s  %-6s%s\n", field.offset,
                   field.name.c_str(), type_name(field.type), bytes.c_str(), value.c_str(),
                   meant.c_str());
    }
  }

  // "alarms set: 3 of 66 reported", then a labelled line each, the ones beyond a screen by key.
  // A record decoded from a history was told to no host: "3 alarms set".
  void alarms(const PublishedRecord& record) {
    const std::vector<AlarmReport>& reports = record.alarms;
    if (reports.empty()) return;
    std::vector<const AlarmReport*> set;
    for (const AlarmReport& report : reports)
      if (report.value) set.push_back(&report);
    if (record.source == "history")
      print("  " + std::to_string(set.size()) + (set.size() == 1 ? " alarm set" : " alarms set"));
    else
      print("  alarms set: " + std::to_string(set.size()) + " of " +
            std::to_string(reports.size()) + " reported");
    for (std::size_t i = 0; i < set.size() && i < kAlarmsShown; ++i)
      print("    " + alarm_line(*set[i]) + "  [level " + std::to_string(set[i]->level) +
            ", alarm id " + set[i]->alarm_id + ", type " + set[i]->alarm_type + "]");
    if (set.size() > kAlarmsShown) {
      std::string keys;
      for (std::size_t i = kAlarmsShown; i < set.size(); ++i)
        keys += (keys.empty() ? "" : " ") + set[i]->key;
      print("    and " + std::to_string(set.size() - kAlarmsShown) + " more: " + keys);
    }
  }

  // "changed since round 2: temperature setpoint 22.0 °C -> 24.0 °C"; the first record of a
  // run has nothing before it.
  void changes(const std::vector<RecordField>& fields) {
    const auto found = previous_.find(address_);
    if (found == previous_.end() || found->second.bytes.size() != kRecordSize) return;
    const auto before = record_fields(found->second.bytes.data());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < fields.size() && i < before.size(); ++i) {
      const RecordField& now = fields[i];
      if (now.type == FieldType::kStamp || now.name == "device_id" ||
          now.value == before[i].value)
        continue;
      changed.push_back(label(now) + " " + shown(before[i]) + " -> " + shown(now));
    }
    std::string line = "  changed since " + found->second.heading + ": ";
    if (changed.empty()) line += "nothing";
    for (std::size_t i = 0; i < changed.size() && i < kChangesShown; ++i)
      line += (i == 0 ? "" : ", ") + changed[i];
    if (changed.size() > kChangesShown)
      line += " and " + std::to_string(changed.size() - kChangesShown) + " more (--table)";
    print(line);
  }

  // --brief: the heading, the stamp, the fields marked for it, the keys of the alarms set as
  // far as they fit the columns (the others counted), what the history did if it failed.
  void record_line(const PublishedRecord& record) {
    std::string line = tag() + heading(record) + "  " + stamp_of(record);
    for (const RecordField& field : record_fields(record.bytes.data())) {
      const FieldMeaning* meaning = map_.find(field.name);
      if (meaning != nullptr && !meaning->brief.empty())
        line += "  " + meaning->brief + " " + scaled_text(field, *meaning);
    }
    if (record.stored == Stored::kNotStored) line += "  [NOT stored]";
    if (record.stored == Stored::kReloaded) line += "  [reloaded, not stored again]";
    std::vector<std::string> set;
    for (const AlarmReport& alarm : record.alarms)
      if (alarm.value) set.push_back(alarm.key);
    std::string keys;
    std::size_t shown = 0;
    for (; shown < set.size(); ++shown) {
      const std::string more = set.size() - shown - 1 == 0
                                   ? std::string()
                                   : " +" + std::to_string(set.size() - shown - 1);
      const std::string next = keys + (keys.empty() ? "" : " ") + set[shown];
      if (columns(line + "  alarms: " + next + more) > kBriefColumns) break;
      keys = next;
    }
    if (set.empty()) keys = "none";
    if (shown < set.size())
      keys += (keys.empty() ? "+" : " +") + std::to_string(set.size() - shown);
    print(line + "  alarms: " + keys);
  }

  std::FILE* out_;
  const FieldMap& map_;
  SinkView view_;
  // The record of each unit shown before, for what changed, and its heading ("round 2").
  struct Previous {
    std::vector<unsigned char> bytes;
    std::string heading;
  };
  std::map<int, Previous> previous_;
};

}  // namespace

std::unique_ptr<EventSink> make_text_sink(std::FILE* out, const FieldMap& map,
                                         const SinkView& view) {
  return std::make_unique<TextSink>(out, map, view);
}

}  // namespace bench
