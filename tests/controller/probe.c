/* One unaligned 32-bit load, made with lw itself so that the compiler cannot split it: the
   kernel either fixes it up (and counts it) or, set to signal, kills the program with SIGBUS. */
#include <stdio.h>

int main(void) {
  static unsigned char bytes[8] __attribute__((aligned(4))) = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned value;
  __asm__ volatile("lw %0, 0(%1)" : "=r"(value) : "r"(bytes + 1) : "memory");
  printf("probe: the unaligned load read 0x%08x\n", value);
  return 0;
}
