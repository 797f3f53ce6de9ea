// The reference (tools/kar_bench/README.md, docs/bench-tools.md) lists the tools' options and
// exit statuses, kar-bench's commands and its events in tables of their own; the tools take
// theirs from the option, command and event tables and tools/common/exit_status.h. A row
// missing, left over or with another value name on either side fails here, so the two cannot
// drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kar_bench/commands/command_table.h"
#include "tools/kar_bench/views/events.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/common/exit_status.h"
#include "tools/kar_sim/sim_options.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first cells of the first table whose header starts with `header` after the heading line
// `heading`; empty when there is none.
std::vector<std::string> first_column(const std::string& readme, const std::string& heading,
                                      const std::string& header) {
  std::istringstream lines(readme);
  std::string line;
  bool under_heading = false;
  bool in_table = false;
  std::vector<std::string> cells;
  while (std::getline(lines, line)) {
    if (!under_heading) {
      under_heading = line == heading;
      continue;
    }
    if (!in_table) {
      in_table = line.rfind(header, 0) == 0;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    cells.push_back(line.substr(2, line.find(" |", 2) - 2));
  }
  return cells;
}

// The options a first cell names, each with its value name: "`--csv`, `-o FILE`" gives
// {"--csv": "", "-o": "FILE"}.
std::map<std::string, std::string> named_options(const std::vector<std::string>& cells) {
  std::map<std::string, std::string> options;
  for (const std::string& cell : cells)
    for (std::size_t open = cell.find('`'); open != std::string::npos;
         open = cell.find('`', cell.find('`', open + 1) + 1)) {
      const std::string item = cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
      const std::size_t space = item.find(' ');
      options[item.substr(0, space)] = space == std::string::npos ? "" : item.substr(space + 1);
    }
  return options;
}

template <typename S>
std::map<std::string, std::string> table_options(const tools::OptionTable<S>& table) {
  std::map<std::string, std::string> options;
  for (const tools::Option<S>& option : table)
    for (const std::string& name : tools::option_names(option.name))
      options[name] = option.value_name != nullptr ? option.value_name : "";
  return options;
}

std::set<std::string> exit_statuses(tools::Tool tool) {
  std::set<std::string> statuses;
  for (std::size_t i = 0; i < tools::kExitMeaningCount; ++i)
    if (tools::exit_meaning(tool, tools::kExitMeanings[i].status) != nullptr)
      statuses.insert(std::to_string(static_cast<int>(tools::kExitMeanings[i].status)));
  return statuses;
}

std::set<std::string> as_set(const std::vector<std::string>& cells) {
  return {cells.begin(), cells.end()};
}

const std::string kToolsReference = read_file(KAR_SOURCE_DIR "/docs/bench-tools.md");
const std::string kBenchReadme = read_file(KAR_SOURCE_DIR "/tools/kar_bench/README.md");

TEST(ReadmeTables, ListTheOptionsOfTheToolsTables) {
  EXPECT_EQ(named_options(first_column(kBenchReadme, "## Options", "| option |")),
            table_options(bench::option_table()));
  EXPECT_EQ(named_options(first_column(kToolsReference, "### kar-sim, the unit simulator", "| option |")),
            table_options(sim::option_table()));
}

// The words that choose a command, each first in a backticked item: "`temp V`, `humidity V`"
// gives temp and humidity.
std::set<std::string> table_commands() {
  std::set<std::string> words;
  for (const bench::CommandRow& row : bench::command_table())
    words.insert(row.names.begin(), row.names.end());
  return words;
}

TEST(ReadmeTables, ListTheCommandsOfTheCommandTable) {
  std::set<std::string> listed;
  for (const auto& option : named_options(first_column(kBenchReadme, "## Commands", "| command |")))
    listed.insert(option.first);
  EXPECT_EQ(listed, table_commands());
}

TEST(ReadmeTables, ListTheEventsOfJsonOutput) {
  std::set<std::string> listed;
  for (const auto& event :
       named_options(first_column(kBenchReadme, "JSON lines, one object each, told apart by "
                                                "`\"event\"`:", "| event |")))
    listed.insert(event.first);
  std::set<std::string> written;
  for (const bench::EventKind& kind : bench::event_kinds())
    if (kind.on_stdout) written.insert(kind.name);
  EXPECT_EQ(listed, written);
}

TEST(ReadmeTables, ListTheExitStatusesOfTheToolsTable) {
  EXPECT_EQ(as_set(first_column(kBenchReadme, "## Exit status", "| status |")),
            exit_statuses(tools::Tool::kBench));
  EXPECT_EQ(as_set(first_column(kToolsReference, "### kar-sim, the unit simulator", "| exit status |")),
            exit_statuses(tools::Tool::kSim));
}

}  // namespace
