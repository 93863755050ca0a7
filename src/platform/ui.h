// The desktop services that clinic staff see: the save panel and the
// message dialogs. Implementations show them on the main thread (through the
// event loop) and may be called from any other thread; calls are served one
// after the other.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/run_loop.h"

namespace tandel::platform {

// The text of the cancel outcome of the save panel.
inline constexpr const char* kDialogCanceled = "DialogCanceled";
// The error code of a panel or dialog that cannot be shown at all (no
// display): never the cancel outcome, so callers keep the user's files.
inline constexpr int kCannotShow = -1000;

enum class DialogKind { kError, kWarning };

struct DialogRequest {
  DialogKind kind = DialogKind::kError;
  std::string title;
  std::string text;
  std::string okLabel = "OK";
  std::string extraLabel;  // empty: no extra button; else placed first (left)
};

enum class DialogAnswer { kOk, kExtra, kClosed };

class Ui {
 public:
  virtual ~Ui() = default;
  // A new save panel with the suggested name, overwrite confirmation on.
  // The chosen full path ("" when the confirmed place has no local path);
  // Error{kDialogCanceled} on cancel; an error with code kCannotShow when no
  // panel can be shown.
  virtual Result<std::string> selectFileSave(const std::string& suggestedName) = 0;
  // A message dialog in front of other windows; which button ended it. An
  // error with code kCannotShow when it cannot be shown.
  virtual Result<DialogAnswer> showDialog(const DialogRequest& request) = 0;
};

// Stands in where no desktop can be reached: nothing can be shown.
class NoDisplayUi : public Ui {
 public:
  Result<std::string> selectFileSave(const std::string&) override {
    return Error{"no display to show the save panel on", kCannotShow};
  }
  Result<DialogAnswer> showDialog(const DialogRequest&) override {
    return Error{"no display to show the dialog on", kCannotShow};
  }
};

// Runs a function on the main thread and returns once it has returned there
// (the main-thread event loop's Do). It may return without running the
// function when the loop has already ended.
using MainThreadRunner = std::function<void(std::function<void()>)>;

// The desktop's Ui, with the platform run loop that it brings up on the main
// thread at its first panel or dialog. Nothing of the desktop is loaded
// before that.
class DesktopUi : public Ui {
 public:
  virtual RunLoop& runLoop() = 0;
};

// The desktop layer of this platform. modulePath: where its loadable part
// lives; empty for the default, beside the running executable.
std::unique_ptr<DesktopUi> makeDesktopUi(MainThreadRunner runOnMainThread,
                                         const std::string& modulePath = "");

inline bool isCanceled(const Error& e) {
  return e.text == kDialogCanceled && e.code == 0;
}
inline bool cannotShow(const Error& e) {
  return e.code == kCannotShow;
}

}  // namespace tandel::platform
