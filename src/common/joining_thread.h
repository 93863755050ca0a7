// A thread that is joined when its owner lets it go. It stands in for
// std::jthread, which Apple's libc++ at our deployment target (Xcode 16,
// macOS 12) keeps behind -fexperimental-library, as libc++ 19 does: a stop
// request is the owner's own guarded flag, read by the thread's loop.
#pragma once

#include <concepts>
#include <thread>
#include <type_traits>
#include <utility>

namespace tandel {

class JoiningThread {
 public:
  JoiningThread() = default;
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, JoiningThread>) explicit JoiningThread(F&& body)
      : thread_(std::forward<F>(body)) {}
  JoiningThread(JoiningThread&&) noexcept = default;
  // A running thread held here is waited for before the new one is taken.
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    if (this != &other) {
      join();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~JoiningThread() { join(); }
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;

  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace tandel
