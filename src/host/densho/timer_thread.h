// One-shot timers that all run on a single thread. Callbacks run on that
// thread and must be short: they hand real work to a pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/joining_thread.h"

namespace tandel {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = uint64_t;

  TimerThread();
  ~TimerThread();  // shutdown()
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // A disarmed timer; it stays until remove(), and fires once per arming.
  Id create(std::function<void()> callback);
  // Arms (or re-arms, replacing the earlier expiry) the timer.
  void arm(Id id, Clock::duration after);
  void armAt(Id id, Clock::time_point due);
  // Whether the timer waits to expire. A timer is disarmed just before its
  // callback runs.
  bool armed(Id id) const;
  void remove(Id id);
  // A timer that fires once at `due` and then removes itself.
  void at(Clock::time_point due, std::function<void()> callback);

  // Stops the thread; timers that have not fired never will, and later
  // calls do nothing.
  void shutdown();

 private:
  struct Timer {
    std::shared_ptr<std::function<void()>> callback;
    Clock::time_point due;
    bool armed = false;
    bool once = false;  // removed after it fires
  };
  void run();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Id next_ = 1;                                     // guarded by mu_
  std::unordered_map<Id, Timer> timers_;            // guarded by mu_
  std::set<std::pair<Clock::time_point, Id>> due_;  // guarded by mu_; armed timers by expiry
  bool stopped_ = false;                            // guarded by mu_; ends run()
  JoiningThread thread_;  // guarded by mu_ until stopped_; started by the first arming
};

}  // namespace tandel
