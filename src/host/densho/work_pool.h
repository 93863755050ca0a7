// A few threads that run the bridge's file work in the order it was posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/joining_thread.h"

namespace tandel {

class WorkPool {
 public:
  explicit WorkPool(unsigned threads);
  ~WorkPool();  // shutdown()
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(std::function<void()> work);
  // Lets the running work finish, drops the rest and joins the threads;
  // later posts are dropped.
  void shutdown();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  bool stopped_ = false;                     // guarded by mu_; ends run() once the queue is empty
  const unsigned size_;
  std::vector<JoiningThread> threads_;  // guarded by mu_ until stopped_; started by the first post
};

}  // namespace tandel
