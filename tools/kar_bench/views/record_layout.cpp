#include "tools/kar_bench/views/record_layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

constexpr long kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// scale * 10^decimals when it is whole (0.1 with one decimal: 1; 0.25 with two: 25), so that a
// value shows as a number of steps with a decimal point put in: exactly what printf rounds the
// product to, as the error of the product is far below half a step for 16-bit values.
long whole_steps(double scale, int decimals) {
  const double steps = scale * static_cast<double>(kPowersOfTen[decimals]);
  const double whole = std::round(steps);
  if (decimals >= 6 || std::fabs(steps - whole) >= 1e-9 || whole < 1 || whole > 1e6) return 0;
  return static_cast<long>(whole);
}

void append_whole(std::string& out, long long value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// q / 10^decimals: the sign, the whole part, then the decimals zero-padded (a product of a
// 16-bit value and the steps may not fit a 32-bit long).
void append_fixed(std::string& out, long long q, int decimals) {
  if (q < 0) {
    out += '-';
    q = -q;
  }
  if (decimals == 0) {
    append_whole(out, q);
    return;
  }
  const long long unit = kPowersOfTen[decimals];
  append_whole(out, q / unit);
  out += '.';
  char digits[8];
  long long rest = q % unit;
  for (int i = decimals; i-- > 0; rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
  out.append(digits, static_cast<std::size_t>(decimals));
}

}  // namespace

RecordLayout::RecordLayout(const FieldMap& map) {
  static const unsigned char kZero[kRecordSize] = {};
  for (const RecordField& field : record_fields(kZero)) {
    if (field.type == FieldType::kStamp) continue;
    LaidField laid;
    laid.name = field.name;
    laid.offset = field.offset;
    laid.size = field.size;
    laid.type = field.type;
    laid.meaning = map.find(field.name);
    if (laid.meaning != nullptr) {
      const int is_signed = laid.meaning->is_signed;
      laid.meant_signed = is_signed < 0 ? field.type == FieldType::kInt16 : is_signed == 1;
      laid.decimals = decimals_of(laid.meaning->scale);
      laid.steps = whole_steps(laid.meaning->scale, laid.decimals);
    }
    fields_.push_back(laid);
  }
}

namespace {

unsigned long bits_of(const unsigned char* at, std::size_t size) {
  unsigned long bits = 0;
  for (std::size_t i = size; i-- > 0;) bits = (bits << 8) | at[i];  // odd offsets: byte by byte
  return bits;
}

long as_signed(unsigned long bits, std::size_t size) {
  const unsigned long half = 1UL << (8 * size - 1);
  return bits >= half ? static_cast<long>(bits) - static_cast<long>(2 * half)
                      : static_cast<long>(bits);
}

}  // namespace

long RecordLayout::declared(const unsigned char* record, const LaidField& field) {
  const unsigned long bits = bits_of(record + field.offset, field.size);
  return field.type == FieldType::kInt16 ? as_signed(bits, field.size) : static_cast<long>(bits);
}

long RecordLayout::meant(const unsigned char* record, const LaidField& field) {
  const unsigned long bits = bits_of(record + field.offset, field.size);
  return field.meant_signed ? as_signed(bits, field.size) : static_cast<long>(bits);
}

double RecordLayout::scaled(long meant, const LaidField& field) {
  return static_cast<double>(meant) * field.meaning->scale;
}

void RecordLayout::append_shown(std::string& out, long meant, const LaidField& field) {
  if (field.steps != 0)
    append_fixed(out, static_cast<long long>(meant) * field.steps, field.decimals);
  else
    out += number_text(scaled(meant, field), field.decimals);
}

void RecordLayout::append_json_scaled(std::string& out, long meant, const LaidField& field) {
  if (field.steps != 0) {
    // The decimal the record holds, its trailing zeros dropped but one: "24.7", "22.0".
    append_fixed(out, static_cast<long long>(meant) * field.steps, field.decimals);
    if (field.decimals == 0) {
      out += ".0";
      return;
    }
    std::size_t end = out.size();
    while (out[end - 1] == '0' && out[end - 2] != '.') --end;
    out.resize(end);
    return;
  }
  // A scale of no decimal steps: the fewest digits that read back as the product.
  const double value = scaled(meant, field);
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string number = text;
  if (number.find_first_of(".e") == std::string::npos) number += ".0";
  out += number;
}

}  // namespace bench
