#include "tools/common/exit_status.h"

#include "tools/common/option_table.h"

namespace tools {

const ExitMeaning kExitMeanings[] = {
    {ExitStatus::kOk, "done", "stopped by SIGTERM or SIGINT"},
    {ExitStatus::kNotCarriedOut,
     "control request not carried out; probe: a reply not good; report: a unit not fit", nullptr},
    {ExitStatus::kUsage, "bad command line or a setpoint or identifier refused",
     "bad command line"},
    {ExitStatus::kPlugin, "plug-in does not load or offers no device", nullptr},
    {ExitStatus::kDocument, "settings unreadable or not JSON",
     "scenario not JSON or not a scenario (the key is named)"},
    {ExitStatus::kPort,
     "port does not open, is held or failed; also a run stopped while its port was lost",
     "device, pseudo-terminal or link does not open or failed (a --link that names a file)"},
    {ExitStatus::kFile, "history, scenario, field map, image or report file unusable",
     "scenario, log or state file cannot be read or written, or is not kar-sim's own log or "
     "state"},
    {ExitStatus::kNothingFound,
     "some unit published no record, also when stopped; scan: no address answered", nullptr},
    {ExitStatus::kUnexpected, "anything else", nullptr},
    {ExitStatus::kInterrupted,
     "a scan, a probe, a plot, a report or a run of --rounds stopped by SIGINT or SIGTERM (a "
     "poll until stopped ends with 0)",
     nullptr},
    {ExitStatus::kNotSeen,
     "a setpoint the unit acknowledged is not what its next record shows (the record's value "
     "is in the control check)",
     nullptr},
};
const std::size_t kExitMeaningCount = sizeof kExitMeanings / sizeof kExitMeanings[0];

ExitStatus stop_status(bool port_lost, bool runs_until_stopped) {
  if (port_lost) return ExitStatus::kPort;
  return runs_until_stopped ? ExitStatus::kOk : ExitStatus::kInterrupted;
}

const char* exit_meaning(Tool tool, ExitStatus status) {
  for (std::size_t i = 0; i < kExitMeaningCount; ++i)
    if (kExitMeanings[i].status == status)
      return tool == Tool::kBench ? kExitMeanings[i].bench : kExitMeanings[i].sim;
  return nullptr;
}

std::string exit_status_help(Tool tool) {
  std::vector<HelpRow> rows;
  for (std::size_t i = 0; i < kExitMeaningCount; ++i)
    if (const char* meaning = exit_meaning(tool, kExitMeanings[i].status))
      rows.push_back({std::to_string(static_cast<int>(kExitMeanings[i].status)), meaning});
  return "exit status:\n" + help_lines(rows, 6);
}

}  // namespace tools
