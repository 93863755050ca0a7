// The input-mode worker: the caller never waits for a switch, one switch
// runs at a time, the last mode asked for meanwhile follows, and shutdown
// finishes what was asked for.
#include "host/input_mode_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/joining_thread.h"

namespace tandel {
namespace {

// A generous ceiling for what must happen; only a fault reaches it.
constexpr auto kCeiling = std::chrono::seconds(20);

// Switches that stay inside until the test lets them go, as a switch does
// while the user types into another application.
class HeldSwitches {
 public:
  void run(int mode) {
    std::unique_lock lock(mu_);
    started_.push_back(mode);
    if (std::this_thread::get_id() == caller_) onCaller_ = true;
    if (++inside_ > 1) overlapped_ = true;
    cv_.notify_all();
    if (cv_.wait_for(lock, kCeiling, [&] { return releases_ > 0; })) {
      --releases_;
    } else {
      timedOut_ = true;
    }
    --inside_;
    finished_.push_back(mode);
    cv_.notify_all();
  }

  bool waitStarted(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kCeiling, [&] { return started_.size() >= n; });
  }
  bool waitFinished(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kCeiling, [&] { return finished_.size() >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mu_);
    releases_ += n;
    cv_.notify_all();
  }
  std::vector<int> finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }
  // What no test may see: a switch on the caller's thread, two at once, or
  // one let go by the ceiling instead of the test.
  void expectClean() {
    std::lock_guard lock(mu_);
    EXPECT_FALSE(onCaller_) << "a switch ran on the caller's thread";
    EXPECT_FALSE(overlapped_) << "two switches ran at once";
    EXPECT_FALSE(timedOut_) << "a switch was held until the ceiling";
  }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> started_;   // guarded by mu_
  std::vector<int> finished_;  // guarded by mu_
  int releases_ = 0;           // guarded by mu_
  int inside_ = 0;             // guarded by mu_
  bool onCaller_ = false;      // guarded by mu_
  bool overlapped_ = false;    // guarded by mu_
  bool timedOut_ = false;      // guarded by mu_
};

class Forward : public InputModeService {
 public:
  explicit Forward(HeldSwitches& s) : s_(s) {}
  void setInputMode(int mode) override { s_.run(mode); }

 private:
  HeldSwitches& s_;
};

std::unique_ptr<InputModeWorker> workerFor(HeldSwitches& s) {
  return std::make_unique<InputModeWorker>(std::make_unique<Forward>(s));
}

TEST(InputModeWorker, TheCallerDoesNotWaitForASwitchThatIsHeld) {
  HeldSwitches switches;
  auto worker = workerFor(switches);
  worker->setInputMode(1);
  ASSERT_TRUE(switches.waitStarted(1));
  // A worker that switched on the caller's thread would still be inside the
  // first call here, held until the ceiling.
  worker->setInputMode(2);
  EXPECT_TRUE(switches.finished().empty()) << "the caller waited for the held switch";
  switches.release(2);
  ASSERT_TRUE(switches.waitFinished(2));
  EXPECT_EQ(switches.finished(), (std::vector<int>{1, 2}));
  worker.reset();
  switches.expectClean();
}

TEST(InputModeWorker, OfTheModesAskedForDuringASwitchOnlyTheLastFollows) {
  HeldSwitches switches;
  auto worker = workerFor(switches);
  worker->setInputMode(1);
  ASSERT_TRUE(switches.waitStarted(1));
  for (int mode : {2, 0, 2, 1, 0}) worker->setInputMode(mode);
  switches.release(2);
  ASSERT_TRUE(switches.waitFinished(2));
  worker.reset();
  EXPECT_EQ(switches.finished(), (std::vector<int>{1, 0}));
  switches.expectClean();
}

TEST(InputModeWorker, KeepsSwitchingAfterItWasIdle) {
  HeldSwitches switches;
  auto worker = workerFor(switches);
  const std::vector<int> modes = {1, 2, 0};
  for (size_t i = 0; i < modes.size(); ++i) {
    SCOPED_TRACE(modes[i]);
    worker->setInputMode(modes[i]);
    switches.release(1);
    ASSERT_TRUE(switches.waitFinished(i + 1));
  }
  worker.reset();
  EXPECT_EQ(switches.finished(), modes);
  switches.expectClean();
}

TEST(InputModeWorker, ShutdownFinishesTheHeldSwitchAndTheOneAskedForAfterIt) {
  HeldSwitches switches;
  auto worker = workerFor(switches);
  worker->setInputMode(2);
  ASSERT_TRUE(switches.waitStarted(1));
  worker->setInputMode(1);
  {
    // The owner lets the worker go while the switch is still held.
    JoiningThread owner([&] { worker.reset(); });
    switches.release(2);
  }
  EXPECT_EQ(switches.finished(), (std::vector<int>{2, 1}));
  switches.expectClean();
}

}  // namespace
}  // namespace tandel
