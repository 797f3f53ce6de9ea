// What the plug-in writes to its standard output ("rvSize is 0", the settings lines), caught so
// that the tool decides where it goes: the plug-in and the host's code inside it write to file
// descriptor 1, which this guard points at a memory file of its own while it lives. The tool
// writes its own output to out(), the standard output as it was.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class PluginStdout {
 public:
  // Points file descriptor 1 at the memory file. Throws BenchError(kUnexpected) when it cannot.
  PluginStdout();
  // Points file descriptor 1 back at the standard output; what was not taken is dropped.
  ~PluginStdout();
  PluginStdout(const PluginStdout&) = delete;
  PluginStdout& operator=(const PluginStdout&) = delete;

  // The standard output as it was before the guard, for the tool's own lines.
  std::FILE* out() const { return out_; }
  // The lines written to file descriptor 1 since the last take, without their line ends (a last
  // line without one too), and the memory file emptied. Never blocks.
  std::vector<std::string> take();

 private:
  int saved_ = -1;     // the standard output, to put back
  int caught_ = -1;    // the memory file
  std::FILE* out_ = nullptr;
  off_t read_ = 0;     // how far the memory file has been taken
};

}  // namespace bench
