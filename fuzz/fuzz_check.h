// Checks of the fuzz targets: a failed check or an exception that leaves the plug-in is a finding.
// Under libFuzzer it is reported with its place and ended by abort(), which libFuzzer saves as a
// crash input. Built for the corpus replay of the ordinary suite (KAR_FUZZ_REPLAY), it throws a
// FuzzFinding instead, which the replay test reports as a failure of the corpus entry.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

// A finding, as the corpus replay sees it. Not a std::exception, so that no handler of the
// plug-in or of the checks takes it for one of the plug-in's own.
struct FuzzFinding {
  std::string what;
};

[[noreturn]] inline void fuzz_report(const std::string& what) {
#ifdef KAR_FUZZ_REPLAY
  throw FuzzFinding{what};
#else
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
#endif
}

[[noreturn]] inline void fuzz_fail(const char* what, const char* file, int line) {
  fuzz_report(std::string(file) + ":" + std::to_string(line) + ": check failed: " + what);
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : fuzz_fail(#cond, __FILE__, __LINE__))

// Runs a call into the plug-in; any exception that comes out of it is a finding.
template <class Call>
auto no_exception(Call&& call) -> decltype(call()) {
  try {
    return std::forward<Call>(call)();
  } catch (const FuzzFinding&) {
    throw;  // a check inside the call (the frame target's probe) failed
  } catch (const std::exception& e) {
    fuzz_report(std::string("exception left the plug-in: ") + e.what());
  } catch (...) {
    fuzz_report("exception of unknown type left the plug-in");
  }
}
