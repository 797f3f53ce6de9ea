#include "tools/kar_bench/session/plugin_stdout.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tools/kar_bench/ground/bench_error.h"

namespace bench {

namespace {

[[noreturn]] void cannot(const char* what) {
  throw BenchError(ExitStatus::kUnexpected,
                   std::string("cannot catch the plug-in's standard output: ") + what);
}

}  // namespace

// A memory file and not a pipe: a plug-in that writes much between two takes never blocks.
// O_APPEND: once take() empties it, the next line starts it again from offset 0.
PluginStdout::PluginStdout() {
  std::fflush(stdout);
  caught_ = memfd_create("kar-plugin-stdout", MFD_CLOEXEC);
  if (caught_ < 0) cannot("memfd_create failed");
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0) {
    close(caught_);
    cannot("dup failed");
  }
  const int own = dup(saved_);
  out_ = own < 0 ? nullptr : fdopen(own, "w");
  const int caught_out = fcntl(caught_, F_DUPFD_CLOEXEC, 0);
  if (out_ == nullptr || caught_out < 0 || fcntl(caught_out, F_SETFL, O_APPEND) < 0 ||
      dup2(caught_out, STDOUT_FILENO) < 0) {
    if (out_ != nullptr) std::fclose(out_);
    if (caught_out >= 0) close(caught_out);
    close(saved_);
    close(caught_);
    cannot("the standard output cannot be moved");
  }
  close(caught_out);
}

PluginStdout::~PluginStdout() {
  std::fflush(stdout);
  std::fflush(out_);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(caught_);
  std::fclose(out_);
}

std::vector<std::string> PluginStdout::take() {
  std::fflush(stdout);  // std::cout writes through stdio's stdout
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = pread(caught_, buffer, sizeof buffer, read_);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    read_ += got;
  }
  if (ftruncate(caught_, 0) == 0) read_ = 0;  // else the next take goes on from read_
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace bench
