// libstdc++'s headers (GCC 11 and later, on glibc 2.32 and later) read glibc's
// __libc_single_threaded to skip atomic operations on shared_ptr counts in a process without
// threads. Taken from glibc, that one read makes kar.so need GLIBC_2.32, which most controllers
// lack. This hidden definition, linked into kar.so only, answers it inside the plug-in: 0 means
// "the process may have threads", so the counts always stay atomic, which is correct on every
// glibc; only the single-threaded shortcut is lost. Nothing in the plug-in writes it.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
