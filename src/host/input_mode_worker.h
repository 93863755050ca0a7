// Runs the input mode switches off the reader thread. A switch can take
// seconds (an engine that has to start, keys that the user types into
// another application meanwhile), and every later frame would wait behind
// it. One switch runs at a time; of the modes asked for meanwhile only the
// last is kept, as that is the one the user wants in the end.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/joining_thread.h"
#include "host/handlers.h"

namespace tandel {

class InputModeWorker : public InputModeService {
 public:
  // switcher: does each switch, on the worker thread only.
  explicit InputModeWorker(std::unique_ptr<InputModeService> switcher);
  // Finishes the running switch and the one waiting, then joins: a mode
  // asked for just before the input ended is still the user's last wish.
  ~InputModeWorker() override;
  InputModeWorker(const InputModeWorker&) = delete;
  InputModeWorker& operator=(const InputModeWorker&) = delete;

  // Hands the mode to the worker and returns without waiting for the switch.
  void setInputMode(int mode) override;

 private:
  void run();

  const std::unique_ptr<InputModeService> switcher_;  // used by the worker thread only
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<int> pending_;  // guarded by mu_; the last mode asked for, not yet taken
  bool stopping_ = false;       // guarded by mu_; run() ends once nothing is pending
  JoiningThread thread_;        // guarded by mu_ until stopping_; started by the first request
};

}  // namespace tandel
