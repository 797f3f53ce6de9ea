#include "tools/kar_bench/commands/tied_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

pid_t fork_tied_child(int unbound_status) {
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The parent may have ended before the tie was made: then nothing would send the signal.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(unbound_status);
  return 0;
}

}  // namespace bench
