// The save panel step and the two message dialogs of the hand-off folders.
#pragma once

#include <string>

#include "common/result.h"
#include "host/desktop/ui.h"

namespace tandel {

// Error kind, one "OK": the downloaded file (or the chosen folder) is gone.
platform::DialogRequest notFoundDialog(const std::string& name, const Error& error);
// Warning kind, "キャンセル" first and "再試行" as the default button.
platform::DialogRequest retryDialog(const std::string& name, const Error& error);

enum class SaveOutcome {
  kSaved,       // the file is where the user chose
  kCanceled,    // the panel's cancel outcome
  kCannotShow,  // no panel could be shown at all
  kFailed,      // a place was confirmed but the file could not be moved there
};

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::kSaved;
  // What is logged: the move's error when it failed, why no panel could be
  // shown, or kDialogCanceled.
  Error error;
};

// Asks for a place in a save panel and moves the file there. A confirmed
// place without a local path fails, never counts as the cancel outcome.
SaveResult saveThroughPanel(Ui& ui, const std::string& path, const std::string& name);

}  // namespace tandel
