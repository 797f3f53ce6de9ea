// kar-bench's commands as a table: a row per command with the words that choose it, its usage
// and help lines, the options it takes, whether it needs a port, how it reads its arguments and
// the function that runs it. The parser, --help, main and the README's commands table all
// come from these rows.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/common/option_table.h"

namespace bench {

struct CommandRow {
  Command command;
  std::vector<std::string> names;       // the words that choose it
  std::string synopsis;                 // its lines of the usage, each ending in "\n"
  std::vector<tools::HelpRow> help;     // its lines of "commands:"
  std::vector<std::string> options;     // the options it takes, besides --help and --version
  bool needs_port;                      // --port must be given (a report of files needs none)
  // Reads the words after the options into options (words[0] is the command's own, absent for
  // a bare poll); throws BenchError(kUsage) for what it cannot take.
  void (*take_words)(Options& options, const std::vector<std::string>& words);
  ExitStatus (*run)(const Options& options);
};

// The rows, in the order of --help.
const std::vector<CommandRow>& command_table();

// The row of command; the one that word chooses, nullptr when no row names it.
const CommandRow& command_row(Command command);
const CommandRow* command_chosen_by(const std::string& word);

// What --help says of the commands: the usage lines, then a line or more per command.
std::string commands_help();

// Runs what options ask for, --help and --version too; the exit status.
ExitStatus run_command(const Options& options);

// Reads argv: the options, then the command's words by its row. Throws BenchError(kUsage) with
// the reason for anything it cannot take.
Options parse_options(int argc, const char* const* argv);

// The text of --help.
std::string usage_text();

}  // namespace bench
