// SIGINT and SIGTERM as a request to stop: a tool ends what it does and returns.
#pragma once

namespace tools {

// Makes SIGINT and SIGTERM set the stop request. Without SA_RESTART, so that a wait for bytes
// on the line ends at once.
void install_stop_handlers();

// Whether SIGINT or SIGTERM came since install_stop_handlers().
bool stop_requested();

}  // namespace tools
