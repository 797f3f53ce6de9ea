/*
 * Reads a process's descriptor count and resident memory from Linux's /proc, and puts a test's
 * figures on stdout and in a file. Both readings give -1 when /proc has no answer, for example
 * once the process is gone.
 */
#include "tests/reliability/process_stats.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

int open_descriptors(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return -1;
  int count = 0;
  for (const auto& fd : fds) {
    (void)fd;
    // For the calling process itself this includes the descriptor that the iteration holds open.
    ++count;
  }
  return count;
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") != 0) continue;
    std::istringstream fields(line.substr(6));
    long kb = -1;
    fields >> kb;
    return kb;
  }
  return -1;
}

void publish_figures(const std::string& name, const std::string& figures) {
  std::cout << figures << std::flush;
  std::error_code ignored;
  std::filesystem::create_directories(KAR_FIGURES_DIR, ignored);
  // Replaces the file of an earlier run with the same name.
  std::ofstream(std::string(KAR_FIGURES_DIR) + "/" + name + ".txt") << figures;
}
