// Collects the children that spawnDetached starts, all on one thread, so
// that none lingers as a zombie and a burst of starts costs no threads. How
// the thread learns that a child ended is the layer's (Linux: a pidfd per
// child).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/result.h"

namespace tandel::platform {

// Starts the reaping thread unless it runs; an error (nothing started) when
// no thread or wake-up descriptor can be had. The thread runs until the
// process ends.
Status startChildReaper();

// Hands a started child over; it is collected once it has ended.
void reapChild(pid_t pid);

// For a layer's reaper: true once the child is collected (or is no child of
// ours any more), without waiting.
inline bool collectChild(pid_t pid) {
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    return r == pid || (r < 0 && errno == ECHILD);
  }
}

}  // namespace tandel::platform
