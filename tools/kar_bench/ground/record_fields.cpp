#include "tools/kar_bench/ground/record_fields.h"

#include <charconv>

#include "device/kar_record.h"

namespace bench {

namespace {

// The elements of an array field of the record.
template <typename T, std::size_t N>
constexpr std::size_t elements(T (KAR_t::*)[N]) {
  return N;
}

// One group of like fields; analog takes its signedness per element from kAnalogSigned.
struct FieldGroup {
  const char* name;
  std::size_t offset;
  std::size_t count;  // 0: a single field named without an index
  FieldType type;
};

constexpr FieldGroup kGroups[] = {
    {"device_id", offsetof(KAR_t, device_id), 0, FieldType::kUint32},
    {"analog", offsetof(KAR_t, analog), elements(&KAR_t::analog), FieldType::kUint16},
    {"switch_state", offsetof(KAR_t, switch_state), elements(&KAR_t::switch_state),
     FieldType::kUint8},
    {"sys_param", offsetof(KAR_t, sys_param), elements(&KAR_t::sys_param), FieldType::kUint16},
    {"ext82", offsetof(KAR_t, ext82), elements(&KAR_t::ext82), FieldType::kUint8},
    {"alarm_bits", offsetof(KAR_t, alarm_bits), elements(&KAR_t::alarm_bits), FieldType::kUint8},
    {"stamp", offsetof(KAR_t, stamp), 0, FieldType::kStamp},
};

// Bytes a field of the type takes in the record.
std::size_t size_of(FieldType type) {
  switch (type) {
    case FieldType::kUint32: return 4;
    case FieldType::kInt16:
    case FieldType::kUint16: return 2;
    case FieldType::kUint8: return 1;
    case FieldType::kStamp: return sizeof(KAR_t::stamp);
  }
  return 0;
}

// Little-endian, byte by byte: the 16-bit fields lie at odd offsets.
long value_of(const unsigned char* at, FieldType type) {
  unsigned long bits = 0;
  const std::size_t size = type == FieldType::kStamp ? 0 : size_of(type);
  for (std::size_t i = size; i-- > 0;) bits = (bits << 8) | at[i];
  if (type == FieldType::kInt16) return static_cast<long>(static_cast<int16_t>(bits));
  return static_cast<long>(bits);
}

}  // namespace

std::vector<RecordField> record_fields(const unsigned char* record) {
  std::vector<RecordField> fields;
  for (const FieldGroup& group : kGroups) {
    const std::size_t count = group.count == 0 ? 1 : group.count;
    for (std::size_t i = 0; i < count; ++i) {
      RecordField field;
      field.type = group.type;
      if (group.offset == offsetof(KAR_t, analog) && kAnalogSigned[i]) field.type = FieldType::kInt16;
      field.size = size_of(field.type);
      field.offset = group.offset + i * field.size;
      field.name = group.count == 0 ? group.name : std::string(group.name) + "[" + std::to_string(i) + "]";
      field.value = value_of(record + field.offset, field.type);
      if (field.type == FieldType::kStamp) field.stamp = stamp_text(record + field.offset);
      fields.push_back(field);
    }
  }
  return fields;
}

const char* type_name(FieldType type) {
  switch (type) {
    case FieldType::kUint32: return "uint32";
    case FieldType::kInt16: return "int16";
    case FieldType::kUint16: return "uint16";
    case FieldType::kUint8: return "uint8";
    case FieldType::kStamp: return "stamp";
  }
  return "";
}

std::string stamp_text(const unsigned char* stamp) {
  std::string text;
  append_stamp(text, stamp);
  return text;
}

void append_number(std::string& out, long value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// Layout of host/get_ttime.h: year MSB first, month, day, hour, minute, second.
void append_stamp(std::string& out, const unsigned char* s) {
  bool zero = true;
  for (std::size_t i = 0; i < sizeof(KAR_t::stamp); ++i) zero = zero && s[i] == 0;
  if (zero) {
    out += "none";
    return;
  }
  // "%04u-%02u-%02u %02u:%02u:%02u": a part wider than its digits keeps all of them.
  auto part = [&out](unsigned value, int width) {
    char text[8];
    int n = 0;
    do {
      text[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n < width) text[n++] = '0';
    while (n > 0) out += text[--n];
  };
  part(static_cast<unsigned>(s[0] << 8 | s[1]), 4);
  out += '-';
  part(s[2], 2);
  out += '-';
  part(s[3], 2);
  out += ' ';
  part(s[4], 2);
  out += ':';
  part(s[5], 2);
  out += ':';
  part(s[6], 2);
}

}  // namespace bench
