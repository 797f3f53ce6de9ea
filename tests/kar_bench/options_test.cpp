// kar-bench's command line.
#include "tools/kar_bench/cli/options.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/commands/command_table.h"

namespace bench {
namespace {

Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kar-bench");
  return parse_options(static_cast<int>(args.size()), args.data());
}

// The message of the usage error args make; empty when they are taken.
std::string refusal(std::vector<const char*> args) {
  try {
    parse(std::move(args));
  } catch (const BenchError& error) {
    EXPECT_EQ(error.status(), ExitStatus::kUsage);
    return error.what();
  }
  return {};
}

TEST(Options, AValueGoesAfterTheOptionOrAfterAnEqualsSign) {
  const Options spaced = parse({"--port", "/dev/ttyS1", "--address", "0x10", "--rounds", "3"});
  const Options joined = parse({"--port=/dev/ttyS1", "--address=0x10", "--rounds=3"});
  for (const Options& o : {spaced, joined}) {
    EXPECT_EQ(o.port, "/dev/ttyS1");
    EXPECT_EQ(o.addresses, std::vector<unsigned>{16});
    EXPECT_EQ(o.rounds, 3);
    EXPECT_EQ(o.command, Command::kPoll);
  }
  // the value begins after the first '='
  EXPECT_EQ(parse({"--port", "p", "--settings=a=b.json"}).settings_file, "a=b.json");
  EXPECT_EQ(parse({"--port", "p", "--address", "010"}).addresses, std::vector<unsigned>{10});
  EXPECT_EQ(parse({"--port", "p", "--address", "1,2,5"}).addresses,
            (std::vector<unsigned>{1, 2, 5}));
}

TEST(Options, CommandsAndTheirFiles) {
  const Options control = parse({"--port", "p", "temp", "-5", "--force"});
  EXPECT_EQ(control.command, Command::kControl);
  EXPECT_EQ(control.control_words, (std::vector<std::string>{"temp", "-5"}));  // -5 a value
  EXPECT_TRUE(control.setpoint.force);
  const Options decode = parse({"decode", "--csv", "--raw", "h.bin"});
  EXPECT_EQ(decode.command, Command::kDecode);
  EXPECT_EQ(decode.decode_file, "h.bin");
  EXPECT_TRUE(decode.csv && decode.raw);
  const Options plot = parse({"plot", "h.bin", "-o", "h.svg", "--size=800x600"});
  EXPECT_EQ(plot.command, Command::kPlot);
  EXPECT_EQ(plot.output_file, "h.svg");
  EXPECT_EQ(plot.plot_size, "800x600");
  EXPECT_EQ(parse({"signals"}).command, Command::kSignals);
  EXPECT_EQ(parse({"--version"}).command, Command::kVersion);
  const Options scan = parse({"--port", "p", "scan", "1-32", "--scan-timeout", "50"});
  EXPECT_EQ(scan.command, Command::kScan);
  EXPECT_EQ(scan.scan_first, 1u);
  EXPECT_EQ(scan.scan_last, 32u);
  EXPECT_EQ(scan.scan_timeout_ms, 50);
  EXPECT_EQ(parse({"--port", "p", "scan"}).scan_last, 255u);
  EXPECT_EQ(parse({"--port", "p", "--address", "7", "probe"}).command, Command::kProbe);
  EXPECT_EQ(parse({"--port", "p", "--help"}).command, Command::kHelp);
  const Options live = parse({"--port", "p", "report", "-o", "r.html", "--site", "<hall>",
                              "--with-control"});
  EXPECT_EQ(live.command, Command::kReport);
  EXPECT_TRUE(live.report_files.empty());
  EXPECT_EQ(live.output_file, "r.html");
  EXPECT_EQ(live.site, "<hall>");
  EXPECT_TRUE(live.with_control);
  const Options stored = parse({"report", "-o", "r.html", "a.bin", "b.bin"});
  EXPECT_EQ(stored.report_files, (std::vector<std::string>{"a.bin", "b.bin"}));
}

TEST(Options, TheHistoryIsNamedByDataIdAndAddressAndTheLastOfHistoryOrNoHistoryWins) {
  EXPECT_EQ(history_path(parse({"--port", "p"})), "kar-history-1-1.bin");
  EXPECT_EQ(history_path(parse({"--port", "p", "--data-id", "42", "--address", "5"})),
            "kar-history-42-5.bin");
  EXPECT_EQ(history_path(parse({"--port", "p", "--history", "h.bin"})), "h.bin");
  EXPECT_EQ(history_path(parse({"--port", "p", "--history", "h.bin", "--no-history"})), "");
  EXPECT_EQ(history_path(parse({"--port", "p", "--no-history", "--history", "h.bin"})), "h.bin");
}

TEST(Options, EachUnitOfABusHasItsOwnDataIdAndFiles) {
  const std::vector<UnitPlan> plans = unit_plans(parse(
      {"--port", "p", "--address", "5,2", "--data-id", "10", "--record", "dir.x/unit.json"}));
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].address, 5u);
  EXPECT_EQ(plans[0].data_id, 10u);
  EXPECT_EQ(plans[0].history, "kar-history-10-5.bin");
  EXPECT_EQ(plans[0].record_file, "dir.x/unit-5.json");
  EXPECT_EQ(plans[1].data_id, 11u);
  EXPECT_EQ(plans[1].history, "kar-history-11-2.bin");
  const auto named = unit_plans(parse({"--port", "p", "--address", "1,2", "--history", "h.bin"}));
  EXPECT_EQ(named[1].history, "h-2.bin");
  const auto bare = unit_plans(parse({"--port", "p", "--address", "1,2", "--history", "d.x/h"}));
  EXPECT_EQ(bare[0].history, "d.x/h-1");
  const auto one = unit_plans(parse({"--port", "p", "--history", "h.bin", "--record", "r.json"}));
  EXPECT_EQ(one[0].history, "h.bin");
  EXPECT_EQ(one[0].record_file, "r.json");
}

TEST(Options, TheSetpointRangeIsTwoWholeNumbers) {
  const Options o = parse({"--port", "p", "--setpoint-range", "-10:45", "temp", "24"});
  EXPECT_TRUE(o.setpoint.range_given);
  EXPECT_EQ(o.setpoint.low, -10);
  EXPECT_EQ(o.setpoint.high, 45);
}

struct Refused {
  std::vector<const char*> args;
  const char* message;
};

const Refused kRefused[] = {
    {{"poll"}, "--port is missing"},
    {{"--port", "p", "--address", "256"}, "--address takes addresses 0 to 255"},
    {{"--port", "p", "--address", "-1"}, "--address takes addresses"},
    {{"--port", "p", "--address", "1,1"}, "each once"},
    {{"--port", "p", "--address", "1,2", "on"}, "a control request goes to one unit"},
    {{"--port", "p", "--address", "1,2", "probe"}, "probe asks one unit"},
    {{"--port", "p", "scan", "9-3"}, "scan takes an address or a range"},
    {{"--port", "p", "--address", "5", "scan", "1-32"}, "scan takes a range or --address"},
    {{"--port", "p", "--baud", "12345"}, "--baud takes 1200"},
    {{"--port", "p", "--rounds=x"}, "--rounds takes a number"},
    {{"--port", "p", "--rounds"}, "--rounds needs a value"},
    {{"--port", "p", "--json=1"}, "--json takes no value"},
    {{"--port", "p", "--colour"}, "unknown option --colour"},
    {{"--port", "p", "--setpoint-range", "40:5"}, "LO <= HI"},
    {{"--port", "p", "--setpoint-range", "5-40"}, "--setpoint-range takes LO:HI"},
    {{"--port", "p", "--setpoint-range", "5:4000"}, "--setpoint-range takes LO:HI"},
    {{"decode"}, "decode takes one history file"},
    {{"decode", "a", "b"}, "decode takes one history file"},
    {{"plot", "h.bin"}, "plot needs -o"},
    {{"decode", "--csv", "--json", "h.bin"}, "--csv goes with neither"},
    {{"signals", "x"}, "signals takes no arguments"},
    {{"--plugin", "other/kar.so", "signals"}, "signals takes no --plugin"},
    {{"--port", "p", "report"}, "report needs -o OUT.html"},
    {{"report", "-o", "r.html"}, "--port is missing"},
    {{"--port", "p", "report", "-o", "r.html", "h.bin"}, "--port for a live run or history files"},
    {{"--port", "p", "poll", "now"}, "poll takes no arguments"},
    // an option the command does not take, named with the command
    {{"--with-control", "signals"}, "signals takes no --with-control"},
    {{"--csv", "--port", "p"}, "poll takes no --csv"},
    {{"--port", "p", "--force", "poll"}, "poll takes no --force"},
    {{"--port", "p", "--interval", "50", "probe"}, "probe takes no --interval"},
    {{"--port", "p", "--reply-timeout", "50", "scan"}, "scan takes no --reply-timeout"},
    {{"--port", "p", "off", "--site", "x"}, "off takes no --site"},
    {{"decode", "--scan-timeout", "5", "h.bin"}, "decode takes no --scan-timeout"},
    {{"ports", "--port", "p"}, "ports takes no --port"},
    {{"--rounds", "3", "settings", "s.json"}, "settings takes no --rounds"},
    {{"--port", "p", "--csv", "dance"}, "unknown command 'dance'"},
};

TEST(Options, WhatCannotBeTakenIsAUsageErrorThatSaysWhy) {
  for (const Refused& r : kRefused) {
    const std::string message = refusal(r.args);
    EXPECT_NE(message.find(r.message), std::string::npos)
        << r.args[0] << " ...: '" << message << "'";
  }
}

// Every command that opens a port or loads the plug-in takes the options of the line and the
// plug-in; the report's parts, which run on copies of its options, need no more than it takes.
TEST(Options, TheLineAndPlugInOptionsGoWithEveryCommandThatUsesThem) {
  const std::vector<const char*> line = {"--port", "p", "--plugin", "k.so", "--baud", "19200",
                                         "--lock-dir", "d", "-v", "--json"};
  const std::vector<std::vector<const char*>> commands = {
      {"poll"}, {"on"}, {"temp", "24"}, {"scan"}, {"probe"}, {"settings", "s.json"},
      {"report", "-o", "r.html", "--with-control", "--rounds", "2", "--site", "s"}};
  for (const std::vector<const char*>& command : commands) {
    std::vector<const char*> args = line;
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(refusal(args), "") << command[0];
  }
  EXPECT_EQ(parse({"--plugin", "k.so", "--data-id", "3", "settings", "s.json"}).data_id, 3u);
}

// A command's options are rows of the option table: a name misspelt in the command table would
// refuse the option it means.
TEST(Options, EachOptionACommandTakesIsARowOfTheOptionTable) {
  std::set<std::string> rows;
  for (const tools::Option<Options>& option : option_table()) rows.insert(option.name);
  for (const CommandRow& command : command_table())
    for (const std::string& option : command.options)
      EXPECT_EQ(rows.count(option), 1u) << command.names.front() << ": " << option;
}

// --help is printed from the option table: every row with its value name, its help and the
// default of the settings, then the exit statuses.
TEST(Options, TheHelpListsEveryRowWithItsDefaultAndTheExitStatuses) {
  const std::string help = usage_text();
  for (const tools::Option<Options>& option : option_table()) {
    std::string left = std::string("\n  ") + option.name;
    if (option.value_name != nullptr) left += std::string(" ") + option.value_name;
    EXPECT_TRUE(help.find(left + " ") != std::string::npos ||
                help.find(left + "\n") != std::string::npos)
        << left;
  }
  // A help text longer than a line goes on at the help's column, the default after it.
  const char* const kShown[] = {
      "  --baud N              the line's speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600 or\n"
      "                        115200 (default 9600)\n",
      "                        up to 200 ms turnaround at any speed (default 250)\n",
      "  --setpoint-range LO:HI\n                        plausible range",
      "(default 5:40\n                        for temp, 5:95 for humidity)\n",
      "exit status:\n  0   done\n",
      "  7   some unit published no record, also when stopped; scan: no address answered\n",
  };
  for (const char* shown : kShown) EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace bench
