#include "host/eventloop.h"

#include <exception>

#include "common/crash.h"

namespace tandel {

void EventLoop::wake() {
  cv_.notify_all();
  if (platform_) platform_->wake();
}

void EventLoop::Run() {
  std::unique_lock lock(mu_);
  while (true) {
    if (stopRequested_ && !stopTaken_) {
      stopTaken_ = true;
      finished_ = true;
      // Their callers learn that f never ran (a panel that cannot be shown)
      // instead of waiting for a loop that is gone.
      for (Job* waiting : jobs_) waiting->done = true;
      jobs_.clear();
      cv_.notify_all();
      return;
    }
    if (!jobs_.empty()) {
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      try {
        job->f();
      } catch (const std::exception& e) {
        logCrash(e.what());
        lock.lock();
        finished_ = true;
        cv_.notify_all();
        return;
      } catch (...) {
        logCrash("unknown exception");
        lock.lock();
        finished_ = true;
        cv_.notify_all();
        return;
      }
      lock.lock();
      job->done = true;
      cv_.notify_all();
      continue;
    }
    if (platform_ && platform_->active()) {
      lock.unlock();
      platform_->pass();
      lock.lock();
    } else {
      cv_.wait(lock);
    }
  }
}

void EventLoop::Do(std::function<void()> f) {
  Job job{std::move(f)};
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    jobs_.push_back(&job);
  }
  wake();
  std::unique_lock lock(mu_);
  // A job whose function failed never completes: the caller waits until the
  // process ends, as the crash handler ends it.
  cv_.wait(lock, [&] { return job.done; });
}

void EventLoop::Stop() {
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    stopRequested_ = true;
  }
  wake();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stopTaken_ || finished_; });
}

}  // namespace tandel
