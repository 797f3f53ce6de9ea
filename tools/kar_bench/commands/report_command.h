// kar-bench report: the commissioning report of a site visit, one HTML file.
#pragma once

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"

namespace bench {

// Live (no report_files): probes each unit of --address, with --with-control its own setpoints
// written back, then polls the line --rounds times (10 by default), keeping each unit's history
// as poll does. Of history files: what their records hold. Then renders the events into
// options.output_file. Returns 0 when the report is written (live: and every unit is fit), 1 when
// it is written and a unit is not fit, or the status of a failure that ended the run early
// (the report is written then too, saying so). Throws BenchError for what stops it before
// anything goes out: an output file it may not replace, a field map, a plug-in or a renderer
// it cannot use.
ExitStatus write_report(const Options& options);

}  // namespace bench
