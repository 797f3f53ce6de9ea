/*
 * Reads JSON members and number texts without letting a wrong type or an oversized number escape
 * as an exception or an overflow.
 */
#include "fuzz/json_oracle.h"

#include <climits>
#include <exception>

const Json::Value* present(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found != nullptr && !found->isNull() ? found : nullptr;
}

std::optional<std::string> text_of(const Json::Value* value) {
  if (value == nullptr) return std::nullopt;
  // asString() throws on an array or object; that exception becomes an empty result here.
  try {
    return value->asString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int atoi_saturated(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;  // capped just past INT_MAX's magnitude + 1
  // Once magnitude exceeds INT_MAX, further digits are skipped, so it stays below 22 billion and
  // long long cannot overflow. "-2147483648" still gives exactly INT_MIN, while "99999999999"
  // stops at 9999999999 and is clamped below.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text[i] - '0');
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
