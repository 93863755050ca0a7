// The crash handler: logs the failure and the current call stack, one line
// per frame (" N: /full/path/file.cpp:LINE"), innermost first.
#pragma once

#include <string_view>

namespace tandel {

// Prepares the symbol reader and installs handlers for fatal signals that
// log the crash and end the process with status 0. Call once at start.
void installCrashHandlers();

// "エラーが発生したため終了しました: <description>" and the frame lines.
void logCrash(std::string_view description);

}  // namespace tandel
