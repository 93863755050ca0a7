// What the response watcher's notifiers report, in the order they report
// it, for the watcher's loop to read. The notifiers call from threads of
// their own; through this queue every decision is made on the one loop
// thread and needs no lock of its own. Closing it ends the loop; items that
// still wait are dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_watch.h"

namespace tandel {

class WatchItemQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { kItem, kTimeout, kClosed };

  // Ignored once closed.
  void push(platform::FileWatchItem item) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Waits for the next item, until `until` when one is given.
  Wait next(std::optional<Clock::time_point> until, platform::FileWatchItem& out) {
    std::unique_lock lock(mu_);
    auto ready = [this] { return closed_ || !items_.empty(); };
    if (!until) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_until(lock, *until, ready)) {
      return Wait::kTimeout;
    }
    if (closed_) return Wait::kClosed;
    out = std::move(items_.front());
    items_.pop_front();
    return Wait::kItem;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<platform::FileWatchItem> items_;  // guarded by mu_
  bool closed_ = false;                        // guarded by mu_
};

// A notifier's sink that feeds the queue; it keeps the queue alive for as
// long as the notifier may call.
inline platform::FileWatchSink sinkInto(std::shared_ptr<WatchItemQueue> queue) {
  return [queue = std::move(queue)](platform::FileWatchItem item) { queue->push(std::move(item)); };
}

}  // namespace tandel
