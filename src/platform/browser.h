// Showing a file in the web browser, without waiting for it.
#pragma once

#include <string>

namespace tandel::platform {

// "file://" + path, with "%", "#" and "?" escaped so that the URL names the
// file itself.
std::string fileUrl(const std::string& path);

// Starts the browser on fileUrl(path) and returns at once. When no browser
// can be started nothing happens.
void openFile(const std::string& path);

}  // namespace tandel::platform
