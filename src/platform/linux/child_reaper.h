// Collects the children that spawnDetached starts, all on one thread, so
// that none lingers as a zombie and a burst of starts costs no threads.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

#include "common/result.h"

namespace tandel::platform {

class ChildReaper {
 public:
  // The process's one reaper; it is never destroyed, so its thread may run
  // until the process ends.
  static ChildReaper& instance();

  // Starts the reaping thread unless it runs; an error (nothing started)
  // when no thread or wake-up descriptor can be had.
  Status start();
  // Hands a started child over; it is collected once it has ended.
  void adopt(pid_t pid);

 private:
  ChildReaper() = default;
  void run();
  std::vector<pid_t> takeIncoming();

  std::mutex mu_;
  bool started_ = false;         // guarded by mu_
  int wake_ = -1;                // eventfd; set once under mu_ before the thread starts
  std::vector<pid_t> incoming_;  // guarded by mu_
};

}  // namespace tandel::platform
