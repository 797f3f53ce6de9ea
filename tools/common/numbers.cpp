#include "tools/common/numbers.h"

#include <cctype>

namespace tools {
namespace {

// Reads digits of the base from text[at..] to its end into out; false for no digit, another
// character or a value beyond limit.
bool digits(const std::string& text, std::size_t at, unsigned base, unsigned long long limit,
            unsigned long long& out) {
  if (at >= text.size()) return false;
  out = 0;
  for (; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned digit = 0;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else
      return false;
    if (out > (limit - digit) / base) return false;
    out = out * base + digit;
  }
  return true;
}

bool has_hex_prefix(const std::string& text, std::size_t at) {
  return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

}  // namespace

bool parse_whole(const std::string& text, long long low, long long high, long long& out) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative && low >= 0) return false;
  std::size_t at = negative ? 1 : 0;
  unsigned base = 10;
  if (has_hex_prefix(text, at)) {
    base = 16;
    at += 2;
  }
  const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(low)
                                            : static_cast<unsigned long long>(high < 0 ? 0 : high);
  unsigned long long magnitude = 0;
  if (!digits(text, at, base, limit, magnitude)) return false;
  const long long value =
      negative ? -static_cast<long long>(magnitude - 1) - 1 : static_cast<long long>(magnitude);
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parse_code(const std::string& text, unsigned& out) {
  const std::size_t at = has_hex_prefix(text, 0) ? 2 : 0;
  if (text.size() - at > 2) return false;
  unsigned long long value = 0;
  if (!digits(text, at, 16, 0xFF, value)) return false;
  out = static_cast<unsigned>(value);
  return true;
}

}  // namespace tools

namespace tools {

bool parse_address_list(const std::string& text, std::vector<unsigned>& out) {
  std::vector<unsigned> addresses;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma - start);
    long long value = 0;
    if (!parse_whole(item, 0, kMaxAddress, value)) return false;
    for (unsigned seen : addresses)
      if (seen == value) return false;
    addresses.push_back(static_cast<unsigned>(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = addresses;
  return true;
}

bool parse_address_range(const std::string& text, unsigned& first, unsigned& last) {
  const std::size_t dash = text.find('-');
  long long low = 0;
  long long high = 0;
  if (dash == std::string::npos) {
    if (!parse_whole(text, 0, kMaxAddress, low)) return false;
    high = low;
  } else if (!parse_whole(text.substr(0, dash), 0, kMaxAddress, low) ||
             !parse_whole(text.substr(dash + 1), 0, kMaxAddress, high) || high < low) {
    return false;
  }
  first = static_cast<unsigned>(low);
  last = static_cast<unsigned>(high);
  return true;
}

}  // namespace tools
