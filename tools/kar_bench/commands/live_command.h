// kar-bench live: polls as poll does and serves a page and /metrics over HTTP, from the snapshot
// the poll loop publishes after each round.
#pragma once

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"

namespace bench {

ExitStatus run_live(const Options& options);

}  // namespace bench
