// The bridge's timer thread and pool: re-arming, ordering, shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

#include "host/densho/timer_thread.h"
#include "host/densho/work_pool.h"

namespace tandel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TimerThread, ReArmingReplacesTheExpiry) {
  TimerThread timers;
  std::atomic<int> fired{0};
  std::latch done(1);
  TimerThread::Id id = timers.create([&] {
    if (fired++ == 0) done.count_down();
  });
  EXPECT_FALSE(timers.armed(id));
  auto now = Clock::now();
  timers.armAt(id, now + 20ms);
  timers.armAt(id, now + 1h);  // the quiet period starts again
  // Timers fire in order of expiry on one thread: had the near expiry
  // stayed, the timer would have fired before this one.
  std::latch sentinel(1);
  timers.at(now + 40ms, [&] { sentinel.count_down(); });
  sentinel.wait();
  EXPECT_EQ(fired.load(), 0);
  EXPECT_TRUE(timers.armed(id));

  timers.armAt(id, Clock::now());  // brought forward: fires once, now
  done.wait();
  std::latch after(1);
  timers.at(Clock::now() + 20ms, [&] { after.count_down(); });
  after.wait();
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(timers.armed(id));
  timers.remove(id);
}

TEST(TimerThread, FiresInOrderOfExpiry) {
  TimerThread timers;
  std::mutex mu;
  std::vector<int> order;
  std::latch done(4);
  auto now = Clock::now();
  for (int i : {3, 1, 4, 2}) {
    timers.at(now + i * 20ms, [&, i] {
      std::lock_guard l(mu);
      order.push_back(i);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(TimerThread, ManyThreadsArmAndRemove) {
  // The pool outlives the timers that post to it, as in the bridge: a timer
  // thread may still be inside post() when the last work has run.
  WorkPool pool(4);
  TimerThread timers;
  std::atomic<int> ran{0};
  std::latch done(400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        TimerThread::Id id = timers.create([] {});
        timers.arm(id, 1ms);
        timers.remove(id);  // removed timers never fire
        timers.at(Clock::now() + 1ms, [&] {
          pool.post([&] {
            ran++;
            done.count_down();
          });
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  done.wait();
  EXPECT_EQ(ran.load(), 400);
}

TEST(TimerThread, ShutdownDropsPendingTimers) {
  std::atomic<bool> fired{false};
  {
    TimerThread timers;
    timers.at(Clock::now() + 10s, [&] { fired = true; });
    timers.shutdown();
    timers.at(Clock::now(), [&] { fired = true; });
  }
  EXPECT_FALSE(fired.load());
}

}  // namespace
}  // namespace tandel
