/*
 * Each panel or dialog runs as a closure through runOnMainThread_, which brings the desktop up at
 * the first request and records the outcome in start_; a closure that never runs, or finds the
 * start failed, becomes an error the caller gets at once. The run-loop members forward to the
 * desktop.
 */
#include "host/desktop/main_thread_ui.h"

namespace tandel {

MainThreadUi::MainThreadUi(std::unique_ptr<platform::Desktop> desktop,
                           MainThreadRunner runOnMainThread)
    : desktop_(std::move(desktop)), runOnMainThread_(std::move(runOnMainThread)) {}

PanelResult MainThreadUi::selectFileSave(const std::string& suggestedName) {
  std::optional<std::string> path;
  if (std::optional<Error> notShown =
          onDesktop([&](platform::Desktop& d) { path = d.showSavePanel(suggestedName); })) {
    return PanelResult::cannotShow(std::move(notShown->text));
  }
  // A panel that ran and gave no path counts as a cancel.
  if (!path) return PanelResult::canceled();
  return PanelResult::chosen(std::move(*path));
}

Result<platform::DialogAnswer> MainThreadUi::showDialog(const platform::DialogRequest& request) {
  platform::DialogAnswer answer = platform::DialogAnswer::kClosed;
  if (std::optional<Error> notShown =
          onDesktop([&](platform::Desktop& d) { answer = d.showDialog(request); })) {
    return std::move(*notShown);
  }
  return answer;
}

std::optional<Error> MainThreadUi::onDesktop(const std::function<void(platform::Desktop&)>& show) {
  // Stays so when the runner returns without running the function.
  std::optional<Error> notShown = Error{"the main-thread loop has ended"};
  runOnMainThread_([&] {
    // The start is tried once: a failure stays in start_ and is returned to every later request.
    if (const Status& up = started(); !up) {
      notShown = up.error();
      return;
    }
    // Cleared before show runs, so a call that reaches show counts as shown.
    notShown.reset();
    show(*desktop_);
  });
  // The runner's hand-over orders the main thread's writes before this read.
  return notShown;
}

const Status& MainThreadUi::started() {
  if (!start_) start_ = desktop_->start();
  return *start_;
}

bool MainThreadUi::active() const {
  // False before the first request and whenever the desktop failed to start.
  return start_ && start_->ok();
}

void MainThreadUi::pass() {
  desktop_->pass();
}

void MainThreadUi::wake() {
  desktop_->wake();
}

}  // namespace tandel
