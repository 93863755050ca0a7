/*
 * Holds timers in a map by id and the armed ones in a set ordered by (due, id), whose first entry
 * fires next. One thread, started by the first arming, waits for that entry, disarms its timer and
 * runs the callback with the lock released; the other calls change the map and set under the same
 * mutex and wake it.
 */
#include "host/densho/timer_thread.h"

#include "common/crash.h"

namespace tandel {

TimerThread::TimerThread() = default;

TimerThread::~TimerThread() {
  shutdown();
}

TimerThread::Id TimerThread::create(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  // An id is drawn even after shutdown; then no timer holds it and later calls with it do nothing.
  Id id = next_++;
  if (stopped_) return id;
  Timer t;
  t.callback = std::make_shared<std::function<void()>>(std::move(callback));
  timers_.emplace(id, std::move(t));
  return id;
}

void TimerThread::arm(Id id, Clock::duration after) {
  armAt(id, Clock::now() + after);
}

void TimerThread::armAt(Id id, Clock::time_point due) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Timer& t = it->second;
    // Each armed timer keeps one entry: re-arming for t+400 after t+200 leaves only (t+400, id).
    if (t.armed) due_.erase({t.due, id});
    t.due = due;
    t.armed = true;
    due_.insert({due, id});
    // The thread starts with the first armed timer, so an idle host has none.
    if (!thread_.joinable()) thread_ = JoiningThread([this] { run(); });
  }
  cv_.notify_one();
}

bool TimerThread::armed(Id id) const {
  std::lock_guard lock(mu_);
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.armed;
}

void TimerThread::remove(Id id) {
  std::lock_guard lock(mu_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (it->second.armed) due_.erase({it->second.due, id});
  timers_.erase(it);
}

void TimerThread::at(Clock::time_point due, std::function<void()> callback) {
  Id id = create(std::move(callback));
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.once = true;
  }
  armAt(id, due);
}

void TimerThread::shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::lock_guard lock(mu_);
  timers_.clear();
  due_.clear();
}

void TimerThread::run() {
  CrashStack crashStack;
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (due_.empty()) {
      cv_.wait(lock, [&] { return stopped_ || !due_.empty(); });
      continue;
    }
    auto [due, id] = *due_.begin();
    if (Clock::now() < due) {
      // Wakes early when the first entry changes, as when an earlier timer is armed, and the loop
      // reads it again.
      cv_.wait_until(lock, due,
                     [&] { return stopped_ || due_.empty() || due_.begin()->first != due; });
      continue;
    }
    due_.erase(due_.begin());
    auto it = timers_.find(id);
    std::shared_ptr<std::function<void()>> callback = it->second.callback;
    it->second.armed = false;
    if (it->second.once) timers_.erase(it);
    // The callback was copied out as a shared_ptr and the lock is released, so it may arm or
    // remove timers, its own included, without deadlock.
    lock.unlock();
    (*callback)();
    lock.lock();
  }
}

}  // namespace tandel
