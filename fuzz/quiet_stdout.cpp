// libFuzzer's start-up hook for the targets that drive a device: round completion and the
// settings reader print diagnostic lines, which a fuzz run does not read.
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  return 0;
}
