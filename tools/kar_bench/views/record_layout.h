// A record's layout and the field map's meanings, resolved once for a history: each field's
// name, place, type and meaning, the decimals its scale shows, and the alarm rules, so that a
// record is formatted by walking this table, not by taking it apart into named fields anew.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/kar_bench/ground/field_meaning.h"
#include "tools/kar_bench/ground/record_fields.h"

namespace bench {

struct LaidField {
  std::string name;  // "analog[0]"
  std::size_t offset = 0;
  std::size_t size = 0;
  FieldType type = FieldType::kUint8;
  const FieldMeaning* meaning = nullptr;  // nullptr: the map gives it none
  bool meant_signed = false;  // the raw value as the meaning reads it
  int decimals = 0;           // the scale's decimals
  long steps = 0;             // scale * 10^decimals when that is whole; 0: shown by printf
};

class RecordLayout {
 public:
  explicit RecordLayout(const FieldMap& map);  // map must outlive the layout

  // Every field but the stamp, in record order.
  const std::vector<LaidField>& fields() const { return fields_; }

  // The field read little-endian as the record declares it.
  static long declared(const unsigned char* record, const LaidField& field);
  // The field read as its meaning says (signed or not); only for a field with a meaning.
  static long meant(const unsigned char* record, const LaidField& field);
  // A field with a meaning: its scaled value.
  static double scaled(long meant, const LaidField& field);

  // Appends what scaled_text() gives for a meant value, without the unit: "24.7", "-0.5".
  static void append_shown(std::string& out, long meant, const LaidField& field);
  // Appends the scaled value as a JSON number: the shortest text that reads back as the
  // value the record holds ("24.7", "22.0"), with a fraction, as a number of tenths is one.
  static void append_json_scaled(std::string& out, long meant, const LaidField& field);

 private:
  std::vector<LaidField> fields_;
};

}  // namespace bench
