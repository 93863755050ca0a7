// The desktop's contract, held against this platform's layer in a private
// desktop session: it comes up on this thread, and a wake is never lost, whether it
// comes before the pass sleeps or while it does. A lost wake would leave the
// main loop asleep with a panel queued; here a watchdog wakes the pass after
// a generous ceiling and the case fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/desktop.h"
#include "tests/support/desktop_session.h"

namespace tandel {
namespace {

constexpr auto kCeiling = std::chrono::seconds(15);

class DesktopContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Its loadable part, if it has one, lies beside this program as beside
    // the host.
    desktop_ = platform::makeDesktop().release();
    // Before start a wake has nothing to wake and must not fail.
    desktop_->wake();
    Status up = desktop_->start();
    up_ = up.ok();
    ASSERT_TRUE(up_) << up.error().text;
  }
  // The desktop stays up for the life of the process, as in the host.

  void SetUp() override { ASSERT_TRUE(up_) << "the desktop did not come up"; }

  // One pass on this thread while `meanwhile` runs beside it; true when the
  // pass returned before the ceiling.
  static bool passReturns(const std::function<void()>& meanwhile = [] {}) {
    std::mutex mu;
    std::condition_variable cv;
    bool returned = false;  // guarded by mu
    std::atomic<bool> late{false};
    std::thread watchdog([&] {
      meanwhile();
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, kCeiling, [&] { return returned; })) {
        late = true;
        // Ends the case instead of hanging it. Should no wake get through at
        // all, the pass stays asleep and CTest's time-out fails the program.
        desktop_->wake();
      }
    });
    desktop_->pass();
    {
      std::lock_guard lock(mu);
      returned = true;
    }
    cv.notify_all();
    watchdog.join();
    return !late;
  }

  static platform::Desktop* desktop_;
  static bool up_;
};

platform::Desktop* DesktopContract::desktop_ = nullptr;
bool DesktopContract::up_ = false;

// Many rounds: the few events left from bringing the desktop up end the
// first passes by themselves; after them only the wake can.
TEST_F(DesktopContract, AWakeBeforeThePassMakesItReturn) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    desktop_->wake();
    ASSERT_TRUE(passReturns());
  }
}

TEST_F(DesktopContract, SeveralWakesBeforeAPassAreNotLostEither) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    desktop_->wake();
    desktop_->wake();
    ASSERT_TRUE(passReturns());
  }
}

// From another thread, some moments after the pass began: most often while
// it sleeps, sometimes before; it must return either way.
TEST_F(DesktopContract, AWakeFromAnotherThreadEndsAPass) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(passReturns([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      desktop_->wake();
    }));
  }
}

}  // namespace
}  // namespace tandel

int main(int argc, char** argv) {
  return tandel::test::runDesktopTests(argc, argv);
}
