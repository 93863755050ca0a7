#include "host/eventloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/joining_thread.h"

namespace tandel {
namespace {

TEST(EventLoop, DoRunsOnTheLoopThreadOneAtATimeAndReturnsAfterwards) {
  EventLoop loop;
  std::thread::id loopThread;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  std::thread worker([&] {
    std::vector<JoiningThread> callers;
    for (int i = 0; i < 8; ++i) {
      callers.emplace_back([&] {
        bool ran = false;
        loop.Do([&] {
          EXPECT_EQ(std::this_thread::get_id(), loopThread);
          if (running.fetch_add(1) != 0) overlaps++;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          running.fetch_sub(1);
          ran = true;
        });
        EXPECT_TRUE(ran);  // Do returned only after the function ran
        done++;
      });
    }
    callers.clear();
    loop.Stop();
  });
  loopThread = std::this_thread::get_id();
  loop.Run();
  worker.join();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(EventLoop, StopWhileIdleEndsRun) {
  EventLoop loop;
  std::thread stopper([&] { loop.Stop(); });
  loop.Run();  // returns: the test would hang otherwise
  stopper.join();
}

// A platform loop that counts passes and says when it sleeps: the loop
// drives it once active, and every function and the stop must wake it.
struct CountingRunLoop : platform::RunLoop {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;     // guarded by mu
  bool sleeping = false;  // guarded by mu
  int passes = 0;         // main thread only
  bool active() const override { return true; }
  void pass() override {
    ++passes;
    std::unique_lock lock(mu);
    sleeping = true;
    cv.notify_all();
    cv.wait(lock, [&] { return woken; });
    woken = false;
    sleeping = false;
  }
  void wake() override {
    std::lock_guard lock(mu);
    woken = true;
    cv.notify_all();
  }
  void waitUntilAsleep() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return sleeping && !woken; });
  }
};

TEST(EventLoop, AnActivePlatformLoopIsWokenForFunctionsAndStop) {
  EventLoop loop;
  CountingRunLoop platform;
  loop.setPlatform(&platform);
  int ran = 0;
  std::thread worker([&] {
    // Each request comes while the loop sleeps in a pass: only a wake can
    // end that pass, so a lost wake hangs the test.
    for (int i = 0; i < 5; ++i) {
      platform.waitUntilAsleep();
      loop.Do([&] { ++ran; });
    }
    platform.waitUntilAsleep();
    loop.Stop();
  });
  loop.Run();
  worker.join();
  EXPECT_EQ(ran, 5);
  // One pass before each request and none in between: no busy spinning.
  EXPECT_EQ(platform.passes, 6);
}

TEST(EventLoop, FunctionsWaitingWhenTheLoopStopsReturnWithoutRunning) {
  EventLoop loop;
  std::atomic<bool> late{false};
  std::thread worker([&] {
    loop.Stop();
    loop.Do([&] { late = true; });  // after the stop: never runs, never hangs
  });
  loop.Run();
  worker.join();
  EXPECT_FALSE(late);
}

}  // namespace
}  // namespace tandel
