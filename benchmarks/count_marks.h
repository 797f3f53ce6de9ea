// The two calls that fence the work whose instructions benchmarks/qemu_count.py counts: it
// finds them by name in qemu's trace of executed blocks and counts only what runs between them.
#pragma once

extern "C" {
void kar_count_begin();
void kar_count_end();
}
