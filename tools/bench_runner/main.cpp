// kar-bench: the host's job around kar.so on a serial line, for the bench and the lab.
#include <cstdio>
#include <exception>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/commands.h"
#include "tools/bench_runner/options.h"
#include "tools/bench_runner/plugin.h"
#include "tools/bench_runner/report_command.h"
#include "tools/bench_runner/scan_probe.h"
#include "tools/bench_runner/serial_ports.h"

// Runs the one command the options name and makes its outcome the process's exit status; help and
// version leave it at kOk.
int main(int argc, char** argv) {
  using namespace bench;
  try {
    // Parsing sits inside the try because parse_options() reports a wrong command line by throwing
    // a BenchError.
    const Options options = parse_options(argc, argv);
    ExitStatus status = ExitStatus::kOk;
    switch (options.command) {
      case Command::kHelp: std::fputs(usage_text().c_str(), stdout); break;
      case Command::kVersion: std::printf("%s\n", version_text().c_str()); break;
      case Command::kDecode: status = decode_history(options); break;
      case Command::kPlot: status = plot_history(options); break;
      case Command::kSignals: status = list_signals(options); break;
      case Command::kSettings: status = show_settings(options); break;
      case Command::kPorts: status = list_ports(options); break;
      case Command::kScan: status = scan_line(options); break;
      case Command::kProbe: status = probe_unit(options, plugin_path(options.plugin)); break;
      case Command::kReport: status = write_report(options); break;
      // Both go to run_bench(), which gets the whole options and can tell them apart by command
      // and control_words.
      case Command::kPoll:
      case Command::kControl: status = run_bench(options); break;
    }
    return static_cast<int>(status);
  } catch (const BenchError& error) {
    // A BenchError brings its own exit status. It is caught ahead of the general handler, which
    // would report kUnexpected instead.
    std::fprintf(stderr, "kar-bench: %s\n", error.what());
    return static_cast<int>(error.status());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kar-bench: %s\n", error.what());
    return static_cast<int>(ExitStatus::kUnexpected);
  }
}
