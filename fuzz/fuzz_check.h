// Checks of the fuzz targets: a failed check or an exception that leaves the plug-in is a finding,
// reported with its place and then ended by abort(), which libFuzzer saves as a crash input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

[[noreturn]] inline void fuzz_fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : fuzz_fail(#cond, __FILE__, __LINE__))

// Runs a call into the plug-in; any exception that comes out of it is a finding.
template <class Call>
auto no_exception(Call&& call) -> decltype(call()) {
  try {
    return std::forward<Call>(call)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exception left the plug-in: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "exception of unknown type left the plug-in\n");
  }
  std::abort();
}

// The settings reader and round completion print diagnostic lines; a fuzz run does not read them.
inline void silence_stdout() { std::freopen("/dev/null", "w", stdout); }
