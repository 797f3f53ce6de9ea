// Prints sizeof(KAR), the size of one device object, for the build's target (run.sh runs the
// mipsel build of it under qemu).
#include <cstdio>

#include "device/kar.h"

int main() {
  std::printf("%zu\n", sizeof(KAR));
  return 0;
}
