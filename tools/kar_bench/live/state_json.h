// A snapshot as the page reads it, /state.json: the run (round, port, its state), per unit
// whether it answers, its rounds, its fields with their latest values and trends, the alarms
// standing with their texts, and the latest changes.
#pragma once

#include <string>

#include "tools/kar_bench/live/live_snapshot.h"

namespace bench {

std::string state_json(const LiveSnapshot& snapshot);

}  // namespace bench
