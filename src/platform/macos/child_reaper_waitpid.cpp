// The reaper where the system gives no descriptor per child (macOS): one
// thread asks each child it holds with waitpid(WNOHANG), soon after it was
// handed over and then less often, up to once a second, and sleeps without
// limit while it holds none. Only the children handed over are asked, so a
// child that other code started and waits for keeps its status.
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crash.h"
#include "platform/posix/child_reaper.h"

namespace tandel::platform {
namespace {

using namespace std::chrono_literals;

// Most children the host starts (open, the print helper) end within a
// fraction of a second, so the first asks come soon; a long-running one is
// asked once a second until it ends.
constexpr std::chrono::milliseconds kFirstInterval = 20ms;
constexpr std::chrono::milliseconds kLongestInterval = 1000ms;

class ChildReaper {
 public:
  // The process's one reaper; it is never destroyed, so its thread may run
  // until the process ends.
  static ChildReaper& instance() {
    static ChildReaper* reaper = new ChildReaper;
    return *reaper;
  }

  Status start() {
    std::lock_guard lock(mu_);
    if (started_) return {};
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error& e) {
      return Error{std::string("cannot start the thread that collects children: ") + e.what(),
                   e.code().value()};
    }
    started_ = true;
    return {};
  }

  void adopt(pid_t pid) {
    {
      std::lock_guard lock(mu_);
      children_.push_back(pid);
      interval_ = kFirstInterval;
    }
    cv_.notify_one();
  }

 private:
  ChildReaper() = default;

  void run() {
    CrashStack crashStack;
    std::unique_lock lock(mu_);
    while (true) {
      if (children_.empty()) {
        cv_.wait(lock, [&] { return !children_.empty(); });
      } else {
        // A new child shortens the wait (adopt notifies).
        cv_.wait_for(lock, interval_);
      }
      std::vector<pid_t> asking = children_;
      lock.unlock();
      std::vector<pid_t> ended;
      for (pid_t pid : asking) {
        if (collectChild(pid)) ended.push_back(pid);
      }
      lock.lock();
      std::erase_if(children_, [&](pid_t pid) {
        return std::find(ended.begin(), ended.end(), pid) != ended.end();
      });
      interval_ = std::min(interval_ * 2, kLongestInterval);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;                                // guarded by mu_
  std::vector<pid_t> children_;                         // guarded by mu_
  std::chrono::milliseconds interval_{kFirstInterval};  // guarded by mu_
};

}  // namespace

Status startChildReaper() {
  return ChildReaper::instance().start();
}

void reapChild(pid_t pid) {
  ChildReaper::instance().adopt(pid);
}

}  // namespace tandel::platform
