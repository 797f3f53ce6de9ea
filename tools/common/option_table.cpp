#include "tools/common/option_table.h"

namespace tools {
namespace {

constexpr std::size_t kHelpWidth = 92;   // no line of it goes beyond

}  // namespace

std::vector<std::string> option_names(const char* name) {
  std::vector<std::string> names;
  const std::string all = name;
  for (std::size_t at = 0; at <= all.size();) {
    const std::size_t comma = all.find(", ", at);
    names.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return names;
}

std::string number_range_text(long long low, long long high) {
  return "a number from " + std::to_string(low) + " to " + std::to_string(high) +
         " (decimal or 0x hex)";
}

std::string help_lines(const std::vector<HelpRow>& rows, std::size_t column) {
  std::string out;
  for (const HelpRow& row : rows) {
    std::string line = "  " + row.left;
    // A long name and value get the help on the lines below.
    if (line.size() + 2 > column) {
      out += line + "\n";
      line.clear();
    }
    std::size_t at = 0;
    while (at < row.text.size()) {
      line.resize(column, ' ');
      std::size_t end = row.text.size();
      if (column + (end - at) > kHelpWidth) {
        end = row.text.rfind(' ', at + (kHelpWidth - column));
        if (end == std::string::npos || end <= at) end = row.text.find(' ', at);
        if (end == std::string::npos) end = row.text.size();
      }
      out += line + row.text.substr(at, end - at) + "\n";
      line.clear();
      at = end < row.text.size() ? end + 1 : end;
    }
    if (row.text.empty()) out += line + "\n";
  }
  return out;
}

}  // namespace tools
