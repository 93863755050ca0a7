// The save panel and the message dialogs for callers on any thread: each is
// handed to the main-thread loop and served there, one after the other, on
// the platform's single-threaded desktop, which comes up at the first of
// them. Once the loop has ended nothing can be shown and callers learn it at
// once instead of waiting for a loop that is gone. Also the run loop that
// the main-thread loop drives between its functions: the desktop's, once up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/desktop/ui.h"
#include "platform/desktop.h"
#include "platform/run_loop.h"

namespace tandel {

// Runs a function on the main thread and returns once it has returned there
// (the main-thread event loop's Do). It returns without running the function
// once the loop has ended.
using MainThreadRunner = std::function<void(std::function<void()>)>;

class MainThreadUi : public Ui, public platform::RunLoop {
 public:
  MainThreadUi(std::unique_ptr<platform::Desktop> desktop, MainThreadRunner runOnMainThread);
  MainThreadUi(const MainThreadUi&) = delete;
  MainThreadUi& operator=(const MainThreadUi&) = delete;

  // Any thread but the main one, which would wait for itself.
  PanelResult selectFileSave(const std::string& suggestedName) override;
  Result<platform::DialogAnswer> showDialog(const platform::DialogRequest& request) override;

  // The run loop: active() and pass() on the main thread, wake() from any.
  bool active() const override;
  void pass() override;
  void wake() override;

 private:
  // Runs `show` on the main thread with the desktop up. Why nothing could be
  // shown (the desktop did not come up, or the loop has ended), if so.
  std::optional<Error> onDesktop(const std::function<void(platform::Desktop&)>& show);
  // Main thread: the outcome of bringing the desktop up, tried once, at the
  // first panel or dialog.
  const Status& started();

  const std::unique_ptr<platform::Desktop> desktop_;  // set once; its calls follow its contract
  const MainThreadRunner runOnMainThread_;
  std::optional<Status> start_;  // main thread only
};

}  // namespace tandel
