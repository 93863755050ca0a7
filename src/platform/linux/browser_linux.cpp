// A Chrome-family browser found on PATH, else the desktop's opener.
#include "platform/browser.h"

#include "common/log.h"
#include "platform/process.h"

namespace tandel::platform {

std::string fileUrl(const std::string& path) {
  std::string url = "file://";
  for (char c : path) {
    switch (c) {
      case '%':
        url += "%25";
        break;
      case '#':
        url += "%23";
        break;
      case '?':
        url += "%3F";
        break;
      default:
        url += c;
    }
  }
  return url;
}

void openFile(const std::string& path) {
  const std::string url = fileUrl(path);
  for (const char* name :
       {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser", "xdg-open"}) {
    if (std::optional<std::string> exe = findOnPath(name)) {
      Result<pid_t> pid = spawnDetached({*exe, url});
      if (pid) return;
      // The next candidate may still start; this one's reason is kept.
      printErrorLog("%v", pid.error());
    }
  }
}

}  // namespace tandel::platform
