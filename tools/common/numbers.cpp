#include "tools/common/numbers.h"

#include <cerrno>
#include <cstdlib>

namespace tools {

bool parse_decimal(const std::string& text, long low, long high, long& out) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) return false;
  out = value;
  return true;
}

bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& out) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoul(text.c_str(), &end, 0);
  return errno == 0 && *end == '\0' && out <= max;
}

}  // namespace tools
