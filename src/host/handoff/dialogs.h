// The save panel step and the two message dialogs of the hand-off folders.
#pragma once

#include <string>

#include "common/result.h"
#include "platform/ui.h"

namespace tandel {

// Error kind, one "OK": the downloaded file (or the chosen folder) is gone.
platform::DialogRequest notFoundDialog(const std::string& name, const Error& error);
// Warning kind, "キャンセル" first and "再試行" as the default button.
platform::DialogRequest retryDialog(const std::string& name, const Error& error);

// Asks for a place in a save panel and moves the file there. The panel's
// error (the cancel outcome included) or the move's error; a confirmed place
// without a local path is an error too, never the cancel outcome.
Status saveThroughPanel(platform::Ui& ui, const std::string& path, const std::string& name);

}  // namespace tandel
