// The command that shows a PDF answer: Google Chrome through open(1) where
// Chrome is installed, else whatever the user's default for the file is, so
// that the answer is shown on a machine without Chrome too. open(1) itself
// cannot fall back: it fails when the named application is missing, and
// nobody waits for it to learn that.
#pragma once

#include <string>
#include <vector>

namespace tandel::platform::macos {

inline constexpr const char* kOpenTool = "/usr/bin/open";
inline constexpr const char* kChromeName = "Google Chrome";

// Where Chrome's bundle lies when it is installed for all users or for this
// one.
std::vector<std::string> chromeBundlePlaces(const std::string& home);

// The argument list (program first) that opens `url`.
std::vector<std::string> openCommand(const std::string& url, bool chromeInstalled);

}  // namespace tandel::platform::macos
