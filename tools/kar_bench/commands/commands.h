// kar-bench's commands, one function each: the options in, the exit status out (scan and probe
// are in scan_probe.h; command_table.h holds them all).
#pragma once

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/kar_bench/session/bench_session.h"

#include <memory>
#include <string>

#include <json/value.h>

namespace bench {

// The settings document at path as InitSetting is handed it; {} for no path. Throws
// BenchError(kDocument) for a file that is not a regular file, cannot be read, is not JSON, or
// is a field map given as settings by mistake.
Json::Value read_settings(const std::string& path);

// What a run of rounds tells, beside its sink, to one that follows it as it goes (live): every
// event, each round's start and the end of each round of the whole bus. Called by the loop's
// thread alone, which must not wait in them.
class RoundWatcher {
 public:
  virtual ~RoundWatcher() = default;
  // The sink the run reports to, made from the one it would report to.
  virtual std::unique_ptr<EventSink> watch(std::unique_ptr<EventSink> sink) = 0;
  // A round begins, late by this much after its planned start.
  virtual void round_starts(long round, Clock::duration late) = 0;
  // Every unit had its round (port_open), or the port was lost and is being opened again.
  virtual void round_done(long round, bool port_open) = 0;
};

// poll and the control requests, against a unit: load, configure, reload the cache, poll,
// control. Runs what options ask for. Returns the exit status; throws BenchError for a failure that
// ends the run. A watcher, when given, follows the run.
ExitStatus run_bench(const Options& options);
ExitStatus run_bench(const Options& options, RoundWatcher* watcher);

// Refuses (BenchError) what a poll with options would refuse of its outputs before anything goes
// out (histories, --record), touching nothing: for a run made of parts, such as the report.
void check_poll_outputs(const Options& options);

// The decode command: prints the records of options.decode_file.
ExitStatus decode_history(const Options& options);

// The plot command: draws the history options.decode_file into options.output_file.
ExitStatus plot_history(const Options& options);

// The settings command: options.settings_file as the plug-in reads it (mode, signals).
ExitStatus show_settings(const Options& options);

// The signals command: the signal identifiers the plug-in accepts, per reporting mode.
ExitStatus list_signals(const Options& options);

}  // namespace bench
