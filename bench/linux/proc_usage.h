// What a running process holds, read from /proc: resident memory, open
// descriptors, threads, and the children it has not collected yet. The
// soak benchmark compares these between the start and the end of a run;
// the host benchmark counts how often the threads wake while idle.
#pragma once

#include <sys/types.h>

#include <map>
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

// Thread id → voluntary context switches so far, for every thread of the
// process (/proc/PID/task/*/status). Throws BenchFailure when it is gone.
std::map<pid_t, long> voluntarySwitches(pid_t pid);
// The switches the threads made between two readings of
// voluntarySwitches; a thread that started in between counts whole. Throws
// BenchFailure when a thread ended in between, since its switches are lost.
long switchesBetween(const std::map<pid_t, long>& before, const std::map<pid_t, long>& after);
// True when every thread of the process is blocked (state S or D).
bool allThreadsAsleep(pid_t pid);

}  // namespace tandel::bench
