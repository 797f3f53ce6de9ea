// What the reliability tests read about a running program in /proc, and where they leave their
// figures for `make test` to show.
#pragma once

#include <sys/types.h>

#include <string>

// Open descriptors of pid; -1 when /proc cannot tell.
int open_descriptors(pid_t pid);
// Resident set of pid in kB; -1 when /proc cannot tell.
long resident_kb(pid_t pid);

// Prints figures (one or more lines) and writes them to KAR_FIGURES_DIR/<name>.txt.
void publish_figures(const std::string& name, const std::string& figures);
