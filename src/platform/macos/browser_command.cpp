#include "platform/macos/browser_command.h"

#include "common/paths.h"

namespace tandel::platform::macos {

std::vector<std::string> chromeBundlePlaces(const std::string& home) {
  const std::string bundle = std::string(kChromeName) + ".app";
  std::vector<std::string> places = {joinPath("/Applications", bundle)};
  if (!home.empty()) places.push_back(joinPath(joinPath(home, "Applications"), bundle));
  return places;
}

std::vector<std::string> openCommand(const std::string& url, bool chromeInstalled) {
  if (chromeInstalled) return {kOpenTool, "-a", kChromeName, url};
  return {kOpenTool, url};
}

}  // namespace tandel::platform::macos
