// The browser on macOS: open(1), started without a shell and without
// waiting; see browser_command.h for which application it names.
#include "common/log.h"
#include "common/paths.h"
#include "platform/browser.h"
#include "platform/macos/browser_command.h"
#include "platform/process.h"

namespace tandel::platform {

void openFile(const std::string& path) {
  bool chrome = false;
  for (const std::string& place : macos::chromeBundlePlaces(homeDir())) {
    chrome = chrome || dirExists(place);
  }
  Result<pid_t> pid = spawnDetached(macos::openCommand(fileUrl(path), chrome));
  if (!pid) printErrorLog("%v", pid.error());
}

}  // namespace tandel::platform
