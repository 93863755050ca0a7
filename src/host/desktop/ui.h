// What the hand-off passes see of the desktop: the save panel and the message
// dialogs, callable from any thread and waiting for the user's answer. The
// host serves them through MainThreadUi; tests script them.
#pragma once

#include <string>
#include <utility>

#include "common/result.h"
#include "platform/desktop.h"

namespace tandel {

// The text of the save panel's cancel outcome, as logged and compared by
// whoever reads the outcome as a failure.
inline constexpr const char* kDialogCanceled = "DialogCanceled";

enum class PanelOutcome {
  kChosen,    // the user confirmed a place
  kCanceled,  // every other ending by the user: the file may be deleted
  // No panel could be shown at all (no display, no desktop, the main loop
  // has ended): never taken for a cancel, so the user's files are kept.
  kCannotShow,
};

struct PanelResult {
  PanelOutcome outcome = PanelOutcome::kCannotShow;
  std::string path;  // kChosen: the confirmed full path; "" when it has no local path
  Error error;       // kCanceled: kDialogCanceled; kCannotShow: why, for the log

  static PanelResult chosen(std::string path) { return {PanelOutcome::kChosen, std::move(path)}; }
  static PanelResult canceled() { return {PanelOutcome::kCanceled, "", Error{kDialogCanceled}}; }
  static PanelResult cannotShow(std::string why) {
    return {PanelOutcome::kCannotShow, "", Error{std::move(why)}};
  }
};

class Ui {
 public:
  virtual ~Ui() = default;
  // A new save panel with the suggested name, overwrite confirmation on.
  virtual PanelResult selectFileSave(const std::string& suggestedName) = 0;
  // A message dialog in front of other windows: which button ended it, or,
  // as the only error, why it could not be shown at all.
  virtual Result<platform::DialogAnswer> showDialog(const platform::DialogRequest& request) = 0;
};

}  // namespace tandel
