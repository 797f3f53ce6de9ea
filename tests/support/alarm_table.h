// The expected alarm table, read from tests/alarm/alarm_table.tsv: a data file written
// independently of the plug-in's rule table, for tests (and oracles) that check the reports.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ExpectedRule {
  int position = 0;  // 1 to 66, also the sequence number of a pass that starts at 1
  std::string key, alarm_id, alarm_type, alarm_text;
  int level = 0;
  unsigned byte = 0;  // index into alarm_bits
  unsigned bit = 0;   // 0 = least significant
};

// The rules of the file at path, in file order. Lines starting with '#' are comments. Throws
// std::runtime_error naming the line for a file that cannot be read or a line of other shape.
inline std::vector<ExpectedRule> load_alarm_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ExpectedRule> rules;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    const auto bad = [&] {
      return std::runtime_error(path + ":" + std::to_string(number) + ": " + line);
    };
    if (cells.size() != 8) throw bad();
    try {
      rules.push_back({std::stoi(cells[0]), cells[1], cells[2], cells[3], cells[4],
                       std::stoi(cells[5]), static_cast<unsigned>(std::stoul(cells[6])),
                       static_cast<unsigned>(std::stoul(cells[7]))});
    } catch (const std::logic_error&) {
      throw bad();
    }
  }
  return rules;
}
