// The frame dump, shared by everything in the process that sends or receives frames.
#include "yd1363_line/frame_trace.h"

#include <chrono>

#include "yd1363_line/yd1363_frame.h"

namespace yd1363 {
namespace {

std::FILE* g_trace = nullptr;
bool g_trace_times = false;
std::chrono::steady_clock::time_point g_trace_start;

}  // namespace

void set_frame_trace(std::FILE* out, bool with_times) {
  g_trace = out;
  g_trace_times = with_times;
  g_trace_start = std::chrono::steady_clock::now();
}

void trace_frame(const char* direction, const std::string& wire, const char* note) {
  if (g_trace == nullptr) return;
  std::string line;
  if (g_trace_times) {
    char at[24];
    std::snprintf(at, sizeof at, "%8.3f ",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - g_trace_start)
                      .count());
    line = at;
  }
  line += direction;
  const std::size_t end = !wire.empty() && wire.back() == kEoi ? wire.size() - 1 : wire.size();
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(wire[i]);
    if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    }
  }
  if (note != nullptr) line = line + "  [" + note + "]";
  std::fprintf(g_trace, "%s\n", line.c_str());
  std::fflush(g_trace);
}

}  // namespace yd1363
