// A Chrome-family browser found on PATH, else the desktop's opener.
#include "platform/browser.h"

#include "common/log.h"
#include "platform/process.h"

namespace tandel::platform {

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
