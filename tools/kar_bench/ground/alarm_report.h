// An alarm as the plug-in reported it to the host: its key, text, level, sequence and whether it
// is set. The stand-in host gathers them; every room of kar-bench speaks of them.
#pragma once

#include "standin_host/host_log.h"

namespace bench {

using AlarmReport = standin::AlarmReport;

}  // namespace bench
