// Collects the children that spawnDetached starts, all on one thread, so
// that none lingers as a zombie and a burst of starts costs no threads. How
// the thread learns that a child ended is the layer's (Linux: a pidfd per
// child).
#pragma once

#include <sys/types.h>

#include "common/result.h"

namespace tandel::platform {

// Starts the reaping thread unless it runs; an error (nothing started) when
// no thread or wake-up descriptor can be had. The thread runs until the
// process ends.
Status startChildReaper();

// Hands a started child over; it is collected once it has ended.
void reapChild(pid_t pid);

}  // namespace tandel::platform
