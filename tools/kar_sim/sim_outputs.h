// What kar-sim writes besides the line: its request log, its state file and the link to its
// pseudo-terminal. Each is looked at before the simulator starts, so that a file it did not
// make is never replaced.
#pragma once

#include <string>

#include "tools/kar_sim/sim_options.h"

namespace sim {

enum class OutputsCheck {
  kFine,
  kSamePath,   // two outputs on one file: a bad command line
  kNotOurs,    // a log or state path holding something else (a history, notes...)
  kLinkTaken,  // --link names a file or folder, or a link to a line another program holds
};

// Looks at the outputs of options; anything but kFine comes with the reason in message, the
// path named first.
OutputsCheck check_outputs(const SimOptions& options, std::string& message);

// True when text is what --log writes: nothing yet, or JSON lines of requests.
bool is_request_log_text(const std::string& text);

}  // namespace sim
