#include "tools/kar_bench/views/history_views.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include <json/value.h>

#include "alarm/alarm_rules.h"
#include "tools/common/compact_json.h"
#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/views/events.h"
#include "tools/kar_bench/views/record_layout.h"

namespace bench {

namespace {

constexpr std::size_t kBriefColumns = 120;  // as the brief sink: a line fits this terminal
constexpr std::size_t kAlarmsShown = 8;     // as the text sink: alarm lines of a record
constexpr std::size_t kChangesShown = 6;    // changed elements named; the others counted
constexpr std::size_t kLabelWidth = 32;
constexpr std::size_t kAlarmBits = offsetof(KAR_t, alarm_bits);

std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// text left-aligned in width bytes, as printf's %-*s.
void append_left(std::string& out, const std::string& text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// The alarm rules, with the texts each view shows of a rule, made once.
struct RuleTexts {
  const kar::AlarmRule* rule;
  std::string line;     // text: "    KAR_0 高压1报警 (high pressure, circuit 1)  [level 2, ...]"
  std::string json_head, json_tail;  // its "alarm" line around the round's number
};

// What jsoncpp writes for line, split where the marker text (a number, or a quoted text
// without its quotes) stands: the parts before and after it.
std::string json_text(const Json::Value& line) {
  static const Json::StreamWriterBuilder writer = tools::compact_writer(true);
  return Json::writeString(writer, line);
}

std::pair<std::string, std::string> split_at(const Json::Value& line, const std::string& marker) {
  const std::string text = json_text(line);
  const std::size_t at = text.find(marker);
  return {text.substr(0, at), text.substr(at + marker.size())};
}

constexpr long kNumberMark = 2091827364;  // fits a 32-bit long
const char kTextMark[] = "\x01mark\x01";  // jsoncpp writes it as below
const char kTextMarkJson[] = "\\u0001mark\\u0001";

std::vector<RuleTexts> rule_texts() {
  std::vector<RuleTexts> rules;
  unsigned short seq = 0;
  for (const kar::AlarmRule& rule : kar::kAlarmRules) {
    const AlarmReport report{rule.level, rule.key, rule.alarm_id, *rule.alarm_type,
                             rule.alarm_text, true, ++seq};
    RuleTexts texts{&rule, "    " + alarm_line(report) + "  [level " + std::to_string(rule.level) +
                               ", alarm id " + rule.alarm_id + ", type " + *rule.alarm_type + "]",
                    {}, {}};
    std::tie(texts.json_head, texts.json_tail) =
        split_at(alarm_json(kNumberMark, report), std::to_string(kNumberMark));
    texts.json_tail += '\n';
    rules.push_back(std::move(texts));
  }
  return rules;
}

bool is_set(const unsigned char* record, const kar::AlarmRule& rule) {
  return (record[kAlarmBits + rule.byte] >> rule.bit & 1) != 0;
}

class Format : public RecordFormat {
 protected:
  explicit Format(const FieldMap& map) : layout_(map), rules_(rule_texts()) {
    for (const LaidField& field : layout_.fields())
      if (field.meaning != nullptr && !field.meaning->unit.empty())
        units_.push_back(" " + field.meaning->unit);
      else
        units_.emplace_back();
  }

  // A field as the map shows it, with its unit, else its raw value.
  void append_shown(std::string& out, const unsigned char* record, std::size_t i) const {
    const LaidField& field = layout_.fields()[i];
    if (field.meaning == nullptr) {
      append_number(out, RecordLayout::declared(record, field));
      return;
    }
    RecordLayout::append_shown(out, RecordLayout::meant(record, field), field);
    out += units_[i];
  }

  static void append_heading(std::string& out, long index, const unsigned char* record) {
    out += "history record ";
    append_number(out, index);
    out += "  ";
    append_stamp(out, record + kStampOffset);
  }

  RecordLayout layout_;
  std::vector<RuleTexts> rules_;
  std::vector<std::string> units_;  // " °C" by field; empty without a unit
};

// The text sink's screenful: the mapped fields (--table: every element), the alarms set,
// what changed since the record before.
class TextFormat : public Format {
 public:
  TextFormat(const FieldMap& map, bool table) : Format(map), table_(table) {
    for (const LaidField& field : layout_.fields()) {
      const std::string label = field.meaning != nullptr ? field.meaning->name : field.name;
      labels_.push_back(label);
      std::string padded = "  ";
      append_left(padded, label, kLabelWidth);
      padded_.push_back(padded + " ");
    }
  }

  void record(std::string& out, long index, const unsigned char* bytes) override {
    append_heading(out, index, bytes);
    out += '\n';
    if (table_) {
      append_table(out, bytes);
    } else {
      for (std::size_t i = 0; i < layout_.fields().size(); ++i) {
        if (layout_.fields()[i].meaning == nullptr) continue;
        out += padded_[i];
        append_shown(out, bytes, i);
        out += '\n';
      }
    }
    append_alarms(out, bytes);
    if (index > 1) append_changes(out, bytes, index - 1);
    std::memcpy(previous_, bytes, kRecordSize);
  }

 private:
  void append_table(std::string& out, const unsigned char* bytes) const {
    static const char kHex[] = "0123456789abcdef";
    out += "  offset  field             type    bytes           value   meaning\n";
    auto row = [&](std::size_t offset, const std::string& name, FieldType type,
                   std::size_t size, const std::string& value, const LaidField* meant) {
      std::string at;
      append_number(at, static_cast<long>(offset));
      out += "  ";
      out.append(at.size() < 6 ? 6 - at.size() : 0, ' ');
      out += at;
      out += "  ";
      append_left(out, name, 16);
      out += "  ";
      append_left(out, type_name(type), 6);
      out += "  ";
      std::string hex;
      for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[bytes[offset + i] >> 4];
        hex += kHex[bytes[offset + i] & 15];
      }
      append_left(out, hex, 14);
      out += "  ";
      append_left(out, value, 6);
      if (meant != nullptr) {
        out += "  " + meant->meaning->name + " ";
        RecordLayout::append_shown(out, RecordLayout::meant(bytes, *meant), *meant);
        if (!meant->meaning->unit.empty()) out += " " + meant->meaning->unit;
      }
      out += '\n';
    };
    for (const LaidField& field : layout_.fields()) {
      std::string value;
      append_number(value, RecordLayout::declared(bytes, field));
      row(field.offset, field.name, field.type, field.size, value,
          field.meaning != nullptr ? &field : nullptr);
    }
    row(kStampOffset, "stamp", FieldType::kStamp, sizeof(KAR_t::stamp),
        stamp_text(bytes + kStampOffset), nullptr);
  }

  // "N alarms set", a line each of the first ones, the others by key.
  void append_alarms(std::string& out, const unsigned char* bytes) const {
    std::size_t set = 0;
    for (const RuleTexts& rule : rules_) set += is_set(bytes, *rule.rule);
    if (set == 0) return;
    out += "  ";
    append_number(out, static_cast<long>(set));
    out += set == 1 ? " alarm set\n" : " alarms set\n";
    std::size_t shown = 0;
    for (const RuleTexts& rule : rules_) {
      if (!is_set(bytes, *rule.rule)) continue;
      if (shown == kAlarmsShown) {
        out += "    and ";
        append_number(out, static_cast<long>(set - kAlarmsShown));
        out += " more:";
      }
      if (shown++ < kAlarmsShown) {
        out += rule.line;
        out += '\n';
      } else {
        out += ' ';
        out += rule.rule->key;
      }
    }
    if (set > kAlarmsShown) out += '\n';
  }

  // "  changed since history record 2: return air temperature 22.0 °C -> 22.1 °C", told from
  // the fields' values (not the device id).
  void append_changes(std::string& out, const unsigned char* bytes, long before) {
    out += "  changed since history record ";
    append_number(out, before);
    out += ": ";
    std::size_t changed = 0;
    for (std::size_t i = 1; i < layout_.fields().size(); ++i) {  // 0: the device id
      const LaidField& field = layout_.fields()[i];
      if (RecordLayout::declared(bytes, field) == RecordLayout::declared(previous_, field))
        continue;
      if (changed++ < kChangesShown) {
        if (changed > 1) out += ", ";
        out += labels_[i];
        out += ' ';
        append_shown(out, previous_, i);
        out += " -> ";
        append_shown(out, bytes, i);
      }
    }
    if (changed == 0) out += "nothing";
    if (changed > kChangesShown) {
      out += " and ";
      append_number(out, static_cast<long>(changed - kChangesShown));
      out += " more (--table)";
    }
    out += '\n';
  }

  bool table_;
  std::vector<std::string> labels_;  // by field: its meaning's name, else its own
  std::vector<std::string> padded_;  // "  label" padded, for the mapped fields' lines
  unsigned char previous_[kRecordSize] = {};
};

// The brief sink's line: the fields marked for it, the keys of the alarms set as far as they
// fit the columns, the others counted.
class BriefFormat : public Format {
 public:
  explicit BriefFormat(const FieldMap& map) : Format(map) {
    for (std::size_t i = 0; i < layout_.fields().size(); ++i) {
      const FieldMeaning* meaning = layout_.fields()[i].meaning;
      if (meaning != nullptr && !meaning->brief.empty()) {
        briefs_.push_back(i);
        labels_.push_back("  " + meaning->brief + " ");
      }
    }
  }

  void record(std::string& out, long index, const unsigned char* bytes) override {
    const std::size_t start = out.size();
    append_heading(out, index, bytes);
    for (std::size_t b = 0; b < briefs_.size(); ++b) {
      out += labels_[b];
      append_shown(out, bytes, briefs_[b]);
    }
    keys_.clear();
    for (const RuleTexts& rule : rules_)
      if (is_set(bytes, *rule.rule)) keys_.push_back(&rule.rule->key);
    out += "  alarms: ";
    if (keys_.empty()) {
      out += "none\n";
      return;
    }
    const std::size_t line_columns = columns(out.substr(start));
    std::size_t taken = 0;  // columns of the keys shown, with their blanks
    std::size_t shown = 0;
    for (; shown < keys_.size(); ++shown) {
      const std::size_t rest = keys_.size() - shown - 1;
      const std::size_t more = rest == 0 ? 0 : 2 + std::to_string(rest).size();
      const std::size_t next = taken + (shown == 0 ? 0 : 1) + columns(*keys_[shown]);
      if (line_columns + next + more > kBriefColumns) break;
      taken = next;
    }
    for (std::size_t k = 0; k < shown; ++k) {
      if (k > 0) out += ' ';
      out += *keys_[k];
    }
    if (shown < keys_.size()) {
      out += shown == 0 ? "+" : " +";
      append_number(out, static_cast<long>(keys_.size() - shown));
    }
    out += '\n';
  }

 private:
  std::vector<std::size_t> briefs_;  // the fields in the line
  std::vector<std::string> labels_;  // "  set "
  std::vector<const std::string*> keys_;
};

// The JSON sink's "record" line, every field, then an "alarm" line per alarm set: the texts
// jsoncpp writes for them, with the record's numbers put in.
class JsonFormat : public Format {
 public:
  explicit JsonFormat(const FieldMap& map) : Format(map) {
    static const unsigned char kZero[kRecordSize] = {};
    const std::string number = std::to_string(kNumberMark);
    for (const RecordField& field : record_fields(kZero)) {
      RecordField marked = field;
      marked.value = kNumberMark;
      marked.stamp = kTextMark;
      Json::Value json = field_json(marked, map);
      FieldTexts texts;
      if (field.type == FieldType::kStamp) {
        texts.head = split_at(json, kTextMarkJson).first;
      } else if (json.isMember("scaled")) {
        json["scaled"] = static_cast<Json::Int64>(kNumberMark);
        const std::string unit = json["unit"].asString();
        json["shown"] = std::string(kTextMark) + (unit.empty() ? "" : " " + unit);
        std::string rest;
        std::tie(texts.head, rest) = split_at(json, number);  // "scaled" comes first
        const std::size_t shown = rest.find(kTextMarkJson);
        texts.middle = rest.substr(0, shown);
        rest = rest.substr(shown + std::strlen(kTextMarkJson));
        const std::size_t value = rest.find(number);
        texts.tail = rest.substr(0, value);
      } else {
        texts.head = split_at(json, number).first;
      }
      fields_.push_back(texts);
    }
    Json::Value line = event_line(event::kRecord);
    line["source"] = "history";
    line["round"] = static_cast<Json::Int64>(kNumberMark);
    line["type"] = kRecordType;
    line["hex"] = kTextMark;
    line["fields"] = kTextMark;
    line["stamp"] = kTextMark;
    for (bool alarms : {false, true}) {
      if (alarms) line["alarms_reported"] = static_cast<Json::Int64>(kNumberMark);
      std::string text = json_text(line);
      std::vector<std::string> parts;
      for (std::size_t at; (at = next_mark(text)) != std::string::npos;) {
        parts.push_back(text.substr(0, at));
        text = text.substr(at + mark_size(text, at));
      }
      parts.push_back(text + "\n");
      // "fields" holds an array, not the text that marked it: its quotes go
      std::string& before = parts[alarms ? 1 : 0];
      before.back() = '[';
      parts[alarms ? 2 : 1].front() = ']';
      line_parts_[alarms] = parts;
    }
  }

  void record(std::string& out, long index, const unsigned char* bytes) override {
    std::size_t set = 0;
    for (const RuleTexts& rule : rules_) set += is_set(bytes, *rule.rule);
    // The line's marks in key order: alarms_reported, fields, hex, round, stamp.
    const std::vector<std::string>& parts = line_parts_[set != 0];
    std::size_t part = 0;
    out += parts[part++];
    if (set != 0) {
      append_number(out, static_cast<long>(set));
      out += parts[part++];
    }
    append_fields(out, bytes);
    out += parts[part++];
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kRecordSize; ++i) {
      out += kHex[bytes[i] >> 4];
      out += kHex[bytes[i] & 15];
    }
    out += parts[part++];
    append_number(out, index);
    out += parts[part++];
    append_stamp(out, bytes + kStampOffset);
    out += parts[part];
    for (const RuleTexts& rule : rules_) {
      if (!is_set(bytes, *rule.rule)) continue;
      out += rule.json_head;
      append_number(out, index);
      out += rule.json_tail;
    }
  }

  // The record line's keys stand in their order: the clock's come before "event".
  void clock(std::string& out, std::size_t at, const ClockNote& note) override {
    const std::string before = std::string("\"") + event::kKey + "\":";
    out.insert(out.find(before, at), std::string("\"clock\":\"") +
                                         clock_finding_name(note.finding) + "\",\"clock_note\":" +
                                         Json::valueToQuotedString(note.text.c_str()) +
                                         ",\"clock_s\":" + std::to_string(note.seconds) + ",");
  }

 private:
  struct FieldTexts {
    std::string head;    // up to the value, or to "scaled"'s
    std::string middle;  // a meant field: after "scaled", up to "shown"'s text
    std::string tail;    // a meant field: after "shown"'s number, up to "value"'s
  };

  // The first mark in text: a number mark or a text mark in its quotes.
  static std::size_t next_mark(const std::string& text) {
    const std::size_t number = text.find(std::to_string(kNumberMark));
    const std::size_t quoted = text.find(kTextMarkJson);
    return std::min(number, quoted);
  }
  static std::size_t mark_size(const std::string& text, std::size_t at) {
    return text.compare(at, std::strlen(kTextMarkJson), kTextMarkJson) == 0
               ? std::strlen(kTextMarkJson)
               : std::to_string(kNumberMark).size();
  }

  void append_fields(std::string& out, const unsigned char* bytes) const {
    const std::vector<LaidField>& laid = layout_.fields();
    for (std::size_t i = 0; i < laid.size(); ++i) {
      const LaidField& field = laid[i];
      const FieldTexts& texts = fields_[i];
      if (i > 0) out += ',';
      out += texts.head;
      if (field.meaning != nullptr) {
        const long meant = RecordLayout::meant(bytes, field);
        RecordLayout::append_json_scaled(out, meant, field);
        out += texts.middle;
        RecordLayout::append_shown(out, meant, field);
        out += texts.tail;
      }
      append_number(out, RecordLayout::declared(bytes, field));
      out += '}';
    }
    out += ',';
    out += fields_.back().head;  // the stamp, whose value is its text
    append_stamp(out, bytes + kStampOffset);
    out += "\"}";
  }

  std::vector<FieldTexts> fields_;  // by field, the stamp last
  std::vector<std::string> line_parts_[2];  // the record line around its marks, without and
                                            // with "alarms_reported"
};

// A CSV cell: quoted when it holds a separator, a quote or a line end.
std::string cell(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A row per record: its number, the stamp, the fields (mapped ones scaled, without the unit,
// which is in the header), the keys of the alarms set.
class CsvFormat : public Format {
 public:
  explicit CsvFormat(const FieldMap& map) : Format(map) {}

  void head(std::string& out) override {
    out += "record,stamp";
    for (const LaidField& field : layout_.fields()) {
      std::string name = field.meaning != nullptr ? field.meaning->name : field.name;
      if (field.meaning != nullptr && !field.meaning->unit.empty())
        name += " (" + field.meaning->unit + ")";
      out += "," + cell(name);
    }
    out += ",alarms set\n";
  }

  void record(std::string& out, long index, const unsigned char* bytes) override {
    append_number(out, index);
    out += ',';
    append_stamp(out, bytes + kStampOffset);
    for (const LaidField& field : layout_.fields()) {
      out += ',';
      if (field.meaning != nullptr)
        RecordLayout::append_shown(out, RecordLayout::meant(bytes, field), field);
      else
        append_number(out, RecordLayout::declared(bytes, field));
    }
    out += ',';
    keys_.clear();
    for (const RuleTexts& rule : rules_)
      if (is_set(bytes, *rule.rule)) keys_ += (keys_.empty() ? "" : " ") + rule.rule->key;
    out += cell(keys_);
    out += '\n';
  }

 private:
  std::string keys_;
};

}  // namespace

std::unique_ptr<RecordFormat> make_record_format(const FieldMap& map, HistoryView view) {
  switch (view) {
    case HistoryView::kText: return std::make_unique<TextFormat>(map, false);
    case HistoryView::kTable: return std::make_unique<TextFormat>(map, true);
    case HistoryView::kBrief: return std::make_unique<BriefFormat>(map);
    case HistoryView::kJson: return std::make_unique<JsonFormat>(map);
    case HistoryView::kCsv: return std::make_unique<CsvFormat>(map);
  }
  return nullptr;
}

}  // namespace bench
