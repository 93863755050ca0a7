// What a running process holds, read from /proc: resident memory, open
// descriptors, threads, and the children it has not collected yet. The
// soak benchmark compares these between the start and the end of a run.
#pragma once

#include <sys/types.h>

#include <vector>

namespace tandel::bench {

struct ProcUsage {
  long rssKiB = 0;   // VmRSS
  long fds = 0;      // entries of /proc/PID/fd
  long threads = 0;  // entries of /proc/PID/task
};

// Throws BenchFailure when the process is gone.
ProcUsage procUsage(pid_t pid);

// The process's children, running or ended but not yet reaped (a zombie
// stays its child until it is collected).
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace tandel::bench
