// A child process of kar-bench that ends when kar-bench does, however it ends (SIGKILL too): the
// one way the commands start a helper or a part of a report.
#pragma once

#include <sys/types.h>

namespace bench {

// fork() with the child sent SIGTERM when kar-bench ends; a child whose parent is already gone,
// or that cannot be tied to it, ends at once with unbound_status. The streams are flushed first,
// so that what is buffered is written once. As fork(): the child's id, 0 in the child, or -1.
pid_t fork_tied_child(int unbound_status);

}  // namespace bench
