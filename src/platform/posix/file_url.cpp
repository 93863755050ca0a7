// The file URL that a browser is handed, the same on every system.
#include "platform/browser.h"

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

}  // namespace tandel::platform
