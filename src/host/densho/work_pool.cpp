#include "host/densho/work_pool.h"

#include "common/crash.h"

namespace tandel {

WorkPool::WorkPool(unsigned threads) : size_(threads) {}

WorkPool::~WorkPool() {
  shutdown();
}

void WorkPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    queue_.push_back(std::move(work));
    // The threads start with the first work, so an idle host has none.
    if (threads_.empty()) {
      for (unsigned i = 0; i < size_; ++i) {
        threads_.emplace_back([this] { run(); });
      }
    }
  }
  cv_.notify_one();
}

void WorkPool::shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // No thread starts once stopped_ is set, so threads_ stays as it is now.
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  std::lock_guard lock(mu_);
  queue_.clear();
}

void WorkPool::run() {
  CrashStack crashStack;
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace tandel
