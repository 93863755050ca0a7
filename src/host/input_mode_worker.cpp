#include "host/input_mode_worker.h"

#include "common/crash.h"

namespace tandel {

InputModeWorker::InputModeWorker(std::unique_ptr<InputModeService> switcher)
    : switcher_(std::move(switcher)) {}

InputModeWorker::~InputModeWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  // No thread starts once stopping_ is set, so thread_ stays as it is now.
  thread_.join();
}

void InputModeWorker::setInputMode(int mode) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    pending_ = mode;
    // Started with the first request, so a host that never switches has no
    // thread for it.
    if (!thread_.joinable()) thread_ = JoiningThread([this] { run(); });
  }
  cv_.notify_one();
}

void InputModeWorker::run() {
  CrashStack crashStack;
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return pending_.has_value() || stopping_; });
    if (!pending_) return;
    int mode = *pending_;
    pending_.reset();
    lock.unlock();
    switcher_->setInputMode(mode);
    lock.lock();
  }
}

}  // namespace tandel
