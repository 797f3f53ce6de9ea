#include "benchmarks/count_marks.h"

// Out of line and not empty to the optimiser, so that each call is a block of its own.
extern "C" __attribute__((noinline)) void kar_count_begin() { __asm__ volatile(""); }
extern "C" __attribute__((noinline)) void kar_count_end() { __asm__ volatile(""); }
