#include "benchmarks/count_marks.h"

// Out of line, and different to the optimiser (so that neither is folded into the other), so
// that each call runs a block of its own.
extern "C" __attribute__((noinline, used)) void kar_count_begin() { __asm__ volatile("# begin"); }
extern "C" __attribute__((noinline, used)) void kar_count_end() { __asm__ volatile("# end"); }
