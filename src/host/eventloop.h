// The main thread's loop: runs functions that other threads hand to it with
// Do, drives the platform's run loop once that is up, and returns after
// Stop. It sleeps while idle and wakes at once for a function or a stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/run_loop.h"

namespace tandel {

class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The platform loop to drive between functions; set before Run.
  void setPlatform(platform::RunLoop* platform) { platform_ = platform; }

  // On the main thread; returns after Stop. A function that throws is
  // logged by the crash handler and Run returns.
  void Run();
  // From any other thread: runs f on the main thread and returns after f has
  // returned there. Returns without running f once the loop has stopped.
  void Do(std::function<void()> f);
  // From any other thread: returns once the loop has taken the request.
  void Stop();

 private:
  struct Job {
    std::function<void()> f;
    bool done = false;  // guarded by mu_: ran, or was dropped when the loop stopped
  };
  void wake();

  platform::RunLoop* platform_ = nullptr;  // set before Run, then only read
  std::mutex mu_;
  std::condition_variable cv_;  // signals the loop (new job/stop) and the putters (taken/done)
  std::deque<Job*> jobs_;       // guarded by mu_
  bool stopRequested_ = false;  // guarded by mu_
  bool stopTaken_ = false;      // guarded by mu_
  bool finished_ = false;       // guarded by mu_: Run has returned
};

}  // namespace tandel
