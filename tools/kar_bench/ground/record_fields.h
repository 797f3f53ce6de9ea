// A record of type 5167 taken apart into its fields, as device/kar_record.h lays it out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/kar_codes.h"
#include "device/kar_record.h"

namespace bench {

using kar::kRecordSize;
using kar::kRecordType;
constexpr std::size_t kStampOffset = offsetof(KAR_t, stamp);  // the 7-byte stamp ends it

enum class FieldType { kUint32, kInt16, kUint16, kUint8, kStamp };

struct RecordField {
  std::string name;        // "device_id", "analog[0]", ..., "stamp"
  std::size_t offset = 0;  // from the start of the record
  std::size_t size = 0;    // bytes
  FieldType type = FieldType::kUint8;
  long value = 0;          // the field read little-endian as its type declares; 0 for the stamp
  std::string stamp;       // the stamp as local time text; empty for the other fields
};

// Every field of the 95 bytes at record, in record order.
std::vector<RecordField> record_fields(const unsigned char* record);

// "uint32", "int16", "uint16", "uint8", "stamp".
const char* type_name(FieldType type);

// The 7-byte host time stamp as "YYYY-MM-DD HH:MM:SS"; "none" for seven zero bytes.
std::string stamp_text(const unsigned char* stamp);
// The same appended to out, and a number in decimal: the pieces of a formatted record.
void append_stamp(std::string& out, const unsigned char* stamp);
void append_number(std::string& out, long value);

}  // namespace bench
