// SIGINT and SIGTERM as a request to stop: a tool ends what it does and returns.
#pragma once

#include <sys/types.h>

namespace tools {

// Makes SIGINT and SIGTERM set the stop request. Without SA_RESTART, so that a wait for bytes
// on the line ends at once.
void install_stop_handlers();

// Whether SIGINT or SIGTERM came since install_stop_handlers().
bool stop_requested();

// Waits for the child pid to end; returns its wait status, -1 when it cannot be waited for. A
// stop is passed on to the child as SIGTERM, once, so that one meant for this process alone (a
// SIGTERM to its id) ends the child too; with since_now, only a stop that comes during the wait
// is, not one that came before it. Looks every 50 ms, as a stop may come just before the wait.
int wait_passing_on_stop(pid_t pid, bool since_now);

}  // namespace tools
