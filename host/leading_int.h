// The integer at the start of a text, read by the rule of atoi: leading white space, one
// optional sign, then decimal digits up to the first other character. Unlike atoi it never
// overflows: a number beyond the range of int gives INT_MIN or INT_MAX, as strtol does for its
// range. Header-only, for the settings reader and the control requests alike.
#pragma once

#include <cctype>
#include <climits>
#include <string>

// The leading integer of text, saturated to the int range; 0 when text has no leading digits.
inline int leading_int(const std::string& text) {
  std::string::size_type at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  // Counted towards the limit of the sign, so that INT_MIN itself is reached exactly.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > limit) {
      magnitude = limit;  // saturated; the remaining digits cannot bring it back
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}
